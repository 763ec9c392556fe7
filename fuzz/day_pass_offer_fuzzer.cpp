#include "common/json_reader.h"
#include "common/utf8.h"
#include "domain/day_pass_offer.h"
#include "domain/tariff_offer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A price as the button writes it: an optional minus, digits, and a fraction that does not end
// in zero.
bool decimalText(std::string_view text) {
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    if (point == std::string_view::npos)
        return true;
    const std::string_view fraction = text.substr(point + 1);
    return !fraction.empty() &&
           fraction.find_first_not_of("0123456789") == std::string_view::npos &&
           fraction.back() != '0';
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

// The service's "/marketing/vad2000" answer as the day-pass prompt and its dialog read it. Any
// object the API client lets through gives the offer's texts without failing; a plan's button
// names its price as a plain decimal number that reads back as that price, and a plan is
// enabled exactly when it has a payment address on the web host.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const lumivane::Json offer = lumivane::readJsonOrDiscarded(text);
    // The API client hands over objects only.
    if (!offer.is_object())
        return 0;
    const std::string host = "lumivane.online";
    lumivane::dayPassEligible(offer);
    if (!lumivane::utf8::isValid(lumivane::dayPassTitle(offer)) ||
        !lumivane::utf8::isValid(lumivane::dayPassCurrentTariffLine(offer)) ||
        !lumivane::utf8::isValid(lumivane::dayPassContinueLabel(offer)))
        std::abort();
    const bool bought = lumivane::dayPassHasDayPurchase(offer);
    const lumivane::Json plans = lumivane::dayPassPlans(offer);
    if (!plans.is_array())
        std::abort();
    for (const auto& plan : plans) {
        if (!plan.is_object())
            std::abort();
        const std::string line = lumivane::dayPassPlanLine(plan);
        if (line != "2000 ГБ VLESS на 24 часа" && line != "2000 ГБ VLESS на 30 дней")
            std::abort();
        const std::string button = lumivane::dayPassPlanButton(plan, bought);
        if ((button.rfind("VAD2000 на ", 0) == 0) == bought || !endsWith(button, " ₽"))
            std::abort();
        const auto dash = button.find(" — ");
        if (dash == std::string::npos)
            std::abort();
        const std::size_t priceAt = dash + std::string_view(" — ").size();
        const std::string price =
            button.substr(priceAt, button.size() - priceAt - std::string_view(" ₽").size());
        if (!decimalText(price))
            std::abort();
        const auto given = plan.find("price_rub");
        const double value = given != plan.end() && given->is_number() ? given->get<double>() : 0.0;
        // Six decimals at most: the shown price is the given one rounded to a millionth.
        if (std::fabs(std::strtod(price.c_str(), nullptr) - value) >
            5e-7 + std::fabs(value) * 1e-15)
            std::abort();
        const auto address = lumivane::tariffPaymentUri(plan, host);
        if (lumivane::dayPassPlanEnabled(plan, host) != address.has_value())
            std::abort();
        if (address && address->rfind("https://" + host + "/?", 0) != 0)
            std::abort();
    }
    return 0;
}
