#pragma once

#include "common/json.h"
#include "usage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// The payment page of `tariff` ("payment_url"), only when it is exactly
// https://<webHost>/?pay=<the tariff's "code">: no user information, no explicit port, the path
// "/", and one "pay" that names this tariff. Anything else is never opened.
std::optional<std::string> tariffPaymentUri(const Json& tariff, std::string_view webHost);

// The tariffs of a "/tariffs" answer: the objects of its "tariffs" list, in order; anything
// else there is left out, and an answer without such a list offers none.
std::vector<Json> tariffList(const Json& answer);

// How many WireGuard configurations `tariff` comes with ("wireguard_devices", whole ones);
// 0 for none, a missing or non-numeric value, or one beyond any real tariff.
long long tariffWireGuardDevices(const Json& tariff);

// Listed under "На год": "period" is "year" or "days" is 365.
bool isYearlyTariff(const Json& tariff);

// What one tariff card shows.
struct TariffCardTexts {
    std::string title;
    std::string vlessLine;
    std::string networksLine;
    // Only for tariffs with WireGuard configurations.
    std::optional<std::string> wireGuardLine;
    std::optional<std::string> locationsLine;
    bool highlighted = false;
    // The address "Перейти к оплате" opens; without one, `noPaymentText` says why.
    std::optional<std::string> payUri;
    std::optional<std::string> noPaymentText;
};

TariffCardTexts tariffCardTexts(const Json& tariff, std::string_view webHost);

// One "wireguard_locations" entry as shown: "US:New York" reads "США: New York"; an entry that
// does not split into country and places stays as it is.
std::string tariffLocationLabel(const std::string& entry);

// The small texts of the tariff dates and usage line; empty when the usage knows nothing.
std::vector<std::string> tariffTimingParts(const Usage& usage, bool stale);

} // namespace lumivane
