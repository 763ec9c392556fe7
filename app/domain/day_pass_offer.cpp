#include "day_pass_offer.h"

#include "tariff_offer.h"

#include <cmath>

namespace lumivane {
namespace {

bool dayPassIsOneDay(const Json& plan) {
    if (!plan.is_object())
        return false;
    const auto days = plan.find("days");
    return days != plan.end() && days->is_number() && days->get<double>() == 1;
}

std::string dayPassText(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string dayPassPrice(const Json& plan) {
    if (!plan.is_object())
        return "0";
    const auto price = plan.find("price_rub");
    if (price == plan.end() || !price->is_number())
        return "0";
    const double value = price->get<double>();
    if (std::nearbyint(value) == value)
        return std::to_string(static_cast<long long>(value));
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

const Json& dayPassCurrentTariff(const Json& offer) {
    static const Json none = Json::object();
    if (!offer.is_object())
        return none;
    const auto it = offer.find("current_tariff");
    return it != offer.end() && it->is_object() ? *it : none;
}

} // namespace

std::string dayPassPlanLine(const Json& plan) {
    return std::string("2000 ГБ VLESS на ") + (dayPassIsOneDay(plan) ? "24 часа" : "30 дней");
}

std::string dayPassPlanButton(const Json& plan, bool hasDayPurchase) {
    return std::string(hasDayPurchase ? "" : "VAD2000 на ") +
           (dayPassIsOneDay(plan) ? "1 день" : "30 дней") + " — " + dayPassPrice(plan) + " ₽";
}

bool dayPassPlanEnabled(const Json& plan, std::string_view webHost) {
    return tariffPaymentUri(plan, webHost).has_value();
}

std::string dayPassCurrentTariffLine(const Json& offer) {
    return "Ваш текущий тариф: " + dayPassText(dayPassCurrentTariff(offer), "label") +
           ". Его срок сохраняется.";
}

std::string dayPassContinueLabel(const Json& offer) {
    return "Продолжить с " + dayPassText(dayPassCurrentTariff(offer), "code");
}

} // namespace lumivane
