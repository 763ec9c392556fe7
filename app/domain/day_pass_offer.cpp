/*
 * Reads the VAD2000 offer JSON and formats its texts. A non-object, a missing member or a member
 * of the wrong type gives false, an empty string, the price "0" or an empty tariff, never an
 * exception. Plans are formatted one at a time, separately from the offer-level texts.
 */
#include "day_pass_offer.h"

#include "tariff_offer.h"

#include "common/json_members.h"

#include <cmath>

namespace lumivane {
namespace {

bool dayPassIsOneDay(const Json& plan) {
    if (!plan.is_object())
        return false;
    const auto days = plan.find("days");
    // Only a numeric days value equal to 1 counts, so 1 and 1.0 match; a string "1" or 2 gets the
    // 30-day wording.
    return days != plan.end() && days->is_number() && days->get<double>() == 1;
}

std::string dayPassText(const Json& object, const char* key) {
    return jsonText(object, key).value_or("");
}

std::string dayPassPrice(const Json& plan) {
    if (!plan.is_object())
        return "0";
    const auto price = plan.find("price_rub");
    if (price == plan.end() || !price->is_number())
        return "0";
    // A whole price prints without decimals: 199.0 gives "199".
    const double value = price->get<double>();
    // A whole number too large for a long long is written with the decimals, which go below.
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    // to_string writes six decimals, and the trailing zeros and point are stripped: 199.5 gives
    // "199.500000", then "199.5"; 1e20 loses its zeros and then its point.
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

const Json& dayPassCurrentTariff(const Json& offer) {
    // A static empty object, so the returned reference outlives the call; a missing tariff leaves
    // label and code empty, giving "Продолжить с ".
    static const Json none = Json::object();
    if (!offer.is_object())
        return none;
    const auto it = offer.find("current_tariff");
    return it != offer.end() && it->is_object() ? *it : none;
}

} // namespace

bool dayPassEligible(const Json& offer) {
    return jsonFlag(offer, "eligible");
}

std::string dayPassTitle(const Json& offer) {
    return dayPassText(offer, "title");
}

Json dayPassPlans(const Json& offer) {
    // Non-object entries are dropped, so positions may differ from the raw "plans" array.
    Json plans = Json::array();
    if (!offer.is_object())
        return plans;
    const auto list = offer.find("plans");
    if (list == offer.end() || !list->is_array())
        return plans;
    for (const auto& plan : *list) {
        if (plan.is_object())
            plans.push_back(plan);
    }
    return plans;
}

bool dayPassHasDayPurchase(const Json& offer) {
    return jsonFlag(offer, "has_day_purchase");
}

std::string dayPassPlanLine(const Json& plan) {
    return std::string("2000 ГБ VLESS на ") + (dayPassIsOneDay(plan) ? "24 часа" : "30 дней");
}

std::string dayPassPlanButton(const Json& plan, bool hasDayPurchase) {
    // After a day purchase the prefix is dropped: "1 день — 199 ₽".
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
