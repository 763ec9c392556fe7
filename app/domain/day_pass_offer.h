#pragma once

#include "common/json.h"

#include <string>
#include <string_view>

namespace lumivane {

// The VAD2000 day-pass offer as the service answers it ("/marketing/vad2000": "eligible",
// "title", "current_tariff", "plans", "has_day_purchase") and the texts made of it. A member of
// the wrong type reads as absent.

// The offer applies to this account: "eligible" is true.
bool dayPassEligible(const Json& offer);
std::string dayPassTitle(const Json& offer);
// The offer's plans that are objects, in its order.
Json dayPassPlans(const Json& offer);
// A day pass was bought before: "has_day_purchase" is true.
bool dayPassHasDayPurchase(const Json& offer);

// "2000 ГБ VLESS на 24 часа" for a one-day plan, "… на 30 дней" otherwise.
std::string dayPassPlanLine(const Json& plan);
// The plan's button: "VAD2000 на " (left out once a day pass was bought), then "1 день" or
// "30 дней", then " — <price> ₽".
std::string dayPassPlanButton(const Json& plan, bool hasDayPurchase);
// The button works only with a valid payment address for the plan.
bool dayPassPlanEnabled(const Json& plan, std::string_view webHost);
// "Ваш текущий тариф: <label>. Его срок сохраняется."
std::string dayPassCurrentTariffLine(const Json& offer);
// "Продолжить с <code>"
std::string dayPassContinueLabel(const Json& offer);

} // namespace lumivane
