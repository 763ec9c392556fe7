#pragma once

#include "common/json.h"
#include "subscription.h"
#include "subscription_card_texts.h" // dateTimeLabel, which the access texts share with the card
#include "usage.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// Why the service's account gives no VLESS access now. No value means access is granted.
enum class AccessRestriction { Blocked, Inactive, Expired, TrafficExhausted };

// The service's name of the state: "blocked", "inactive", "expired", "traffic_exhausted".
std::string_view restrictionName(AccessRestriction restriction);

// What keeps `subscription` from giving access at `now`. Only the account subscription is ever
// restricted; nothing (a null pointer) stands for "signed out".
std::optional<AccessRestriction> accountRestriction(const Subscription* subscription,
                                                    const QDateTime& now);

// Whether the account may still use WireGuard at `now`; nothing when the service did not say.
std::optional<bool> wireGuardAvailableAt(const Subscription* subscription, const QDateTime& now);

// A VLESS tariff helps: the traffic ran out, or the period ended with WireGuard gone too.
bool offerVlessTariff(std::optional<AccessRestriction> restriction,
                      std::optional<bool> wireGuardAvailable);

// A WireGuard tariff helps: WireGuard is known to be gone and the paid period is over.
bool offerWireGuardTariff(const Subscription* subscription,
                          std::optional<AccessRestriction> restriction,
                          std::optional<bool> wireGuardAvailable, const QDateTime& now);

// The sentence that tells the user about `restriction`. `renewOnSite` adds where to renew an
// ended period; `useWireGuard` points an exhausted user to WireGuard.
std::string accessMessage(std::optional<AccessRestriction> restriction, const Usage& usage,
                          bool renewOnSite, bool useWireGuard);

// Whether the account may be offered tariffs. `capabilities` are the account's, `purchaseEnabled`
// is the store's own answer.
bool canPurchaseAccess(const Json& capabilities, bool directDistribution, bool purchaseEnabled);

struct AccessCardInputs {
    // The account subscription; null when signed out or when there is none.
    const Subscription* account = nullptr;
    bool wireGuardConnected = false;
    bool canPurchaseAccess = false;
    bool directDistribution = false;
    std::optional<std::string> noticeText;
    QDateTime now;
};

// What the home screen's access card and the WireGuard page show about the account.
struct AccessCardContent {
    // No message: no card.
    std::optional<std::string> message;
    // "Выбрать тариф".
    bool chooseTariff = false;
    // "Перейти на WireGuard".
    bool useWireGuard = false;
    // The line the WireGuard page shows about the account's WireGuard access.
    std::optional<std::string> wireGuardNote;
    // The WireGuard page may offer a tariff.
    bool wireGuardTariff = false;

    bool operator==(const AccessCardContent&) const = default;
};

AccessCardContent accessCardContent(const AccessCardInputs& inputs);

} // namespace lumivane
