#pragma once

#include "common/json.h"

#include <string>
#include <string_view>

namespace lumivane {

// The texts of the VAD2000 day-pass offer ("/marketing/vad2000": "title", "current_tariff",
// "plans", "has_day_purchase").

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
