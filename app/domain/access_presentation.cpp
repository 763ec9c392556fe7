/*
 * Decides what the account's access state means for the home card and the WireGuard page.
 * accountRestriction reads the service's state and usage figures, and wireGuardAvailableAt reads
 * the capabilities and expiry. The two offer functions then combine those answers into which
 * tariffs would help. accessCardContent runs them in that order for a single `now` and picks the
 * message, buttons and WireGuard line, with accessMessage supplying most texts. Only a
 * subscription whose lumivane() is true counts as the account; any other pointer gives no
 * restriction and no WireGuard answer.
 */
#include "access_presentation.h"

namespace lumivane {
namespace {

constexpr const char* bothProtocolsEnded =
    "Срок тарифа истёк. Доступ Lumivane по обоим протоколам закончился.";

bool isAccount(const Subscription* subscription) {
    return subscription && subscription->lumivane();
}

// The capability under `key`; null when absent or when the capabilities are not an object.
const Json* capability(const Json& capabilities, const char* key) {
    // Capabilities that are not an object mean every capability is absent, not an error.
    if (!capabilities.is_object())
        return nullptr;
    const auto found = capabilities.find(key);
    return found == capabilities.end() ? nullptr : &*found;
}

// True only for a JSON boolean equal to `value`; a missing key or a text "false" never matches.
bool capabilityIs(const Json& capabilities, const char* key, bool value) {
    const Json* found = capability(capabilities, key);
    return found && found->is_boolean() && found->get<bool>() == value;
}

} // namespace

// A value outside the enum gives an empty view.
std::string_view restrictionName(AccessRestriction restriction) {
    switch (restriction) {
    case AccessRestriction::Blocked:
        return "blocked";
    case AccessRestriction::Inactive:
        return "inactive";
    case AccessRestriction::Expired:
        return "expired";
    case AccessRestriction::TrafficExhausted:
        return "traffic_exhausted";
    }
    return {};
}

std::optional<AccessRestriction> accountRestriction(const Subscription* subscription,
                                                    const QDateTime& now) {
    if (!isAccount(subscription))
        return std::nullopt;
    // An absent state compares unequal to every text, so it falls through to the usage checks
    // below.
    const std::optional<std::string>& state = subscription->accessState();
    if (state == "blocked")
        return AccessRestriction::Blocked;
    if (state == "inactive")
        return AccessRestriction::Inactive;
    if (state == "expired")
        return AccessRestriction::Expired;

    // Blocked, inactive and expired are already decided above, so only exhaustion is affected.
    // Example: reset at 10:00, figures updated at 09:00, now 11:00 gives no restriction even if
    // the figures showed exhaustion. A reset later than now, or figures from 10:30, keep the
    // exhaustion check.
    const Usage& usage = subscription->usage();
    // Counters reset since: figures obtained before the reset no longer count.
    if (usage.resets() && *usage.resets() <= now &&
        (!usage.updated() || *usage.updated() < *usage.resets()))
        return std::nullopt;
    // Either the service's own state or the figures can report exhaustion.
    if (state == "traffic_exhausted" || usage.exhausted())
        return AccessRestriction::TrafficExhausted;
    return std::nullopt;
}

std::optional<bool> wireGuardAvailableAt(const Subscription* subscription, const QDateTime& now) {
    if (!isAccount(subscription))
        return std::nullopt;
    const Json& capabilities = subscription->capabilities();
    const Json* available = capability(capabilities, "wireguard_available");
    // A missing or non-boolean flag stays "unknown", which callers treat differently from false.
    if (!available || !available->is_boolean())
        return std::nullopt;
    if (!available->get<bool>())
        return false;

    const Usage& usage = subscription->usage();
    const Json* explicitExpiry = capability(capabilities, "wireguard_expires_at");
    const bool explicitText = explicitExpiry && explicitExpiry->is_string();
    // An explicit text expiry wins over the usage expiry. A text that does not parse leaves no
    // expiry, which reads as still available.
    const std::optional<QDateTime> expiry =
        explicitText ? parseIsoTime(explicitExpiry->get<std::string>()) : usage.expires();
    if (!expiry || *expiry > now)
        return true;
    // A passed explicit expiry is final; only the usage expiry can be outlived by fresh figures.
    // Example: usage expiry 1 March, figures updated 2 March, now 3 March gives true; figures from
    // 28 February give false.
    if (explicitText)
        return false;
    // The paid period is over, but figures obtained since then still grant WireGuard.
    return usage.updated() && *usage.updated() >= *expiry;
}

bool offerVlessTariff(std::optional<AccessRestriction> restriction,
                      std::optional<bool> wireGuardAvailable) {
    if (restriction == AccessRestriction::TrafficExhausted)
        return true;
    // For an ended period WireGuard must be known to be gone; unknown does not qualify.
    return restriction == AccessRestriction::Expired && wireGuardAvailable == false;
}

bool offerWireGuardTariff(const Subscription* subscription,
                          std::optional<AccessRestriction> restriction,
                          std::optional<bool> wireGuardAvailable, const QDateTime& now) {
    // Both unknown and true rule out a WireGuard offer.
    if (wireGuardAvailable != false)
        return false;
    if (restriction == AccessRestriction::Expired)
        return true;
    // Exhausted traffic alone is not enough; the usage period must also have ended at `now`.
    return restriction == AccessRestriction::TrafficExhausted && subscription &&
           subscription->usage().expiredAt(now);
}

std::string accessMessage(std::optional<AccessRestriction> restriction, const Usage& usage,
                          bool renewOnSite, bool useWireGuard) {
    if (restriction == AccessRestriction::TrafficExhausted) {
        const std::string tail =
            usage.resets() ? " Следующий сброс трафика: " + dateTimeLabel(*usage.resets()) + "."
                           : " Дата следующего сброса пока недоступна. Проверьте доступ позже.";
        return (useWireGuard ? "Трафик VLESS закончился. Используйте WireGuard — он остаётся "
                               "доступен по вашему тарифу. Трафик WireGuard безлимитный."
                             : "Лимит трафика VLESS исчерпан.") +
               tail;
    }
    if (restriction == AccessRestriction::Expired)
        return std::string("Истёк срок тарифа Lumivane.") +
               (renewOnSite ? " Продлить тариф можно на сайте Lumivane." : "");
    // Blocked, inactive and no restriction all get this same suspended text.
    return "Доступ Lumivane приостановлен. Проверьте состояние аккаунта.";
}

bool canPurchaseAccess(const Json& capabilities, bool directDistribution, bool purchaseEnabled) {
    // Only an explicit false for purchase_allowed can withhold tariffs. After that, direct
    // distribution withholds them, a sandbox test account allows them, and otherwise the store's
    // answer stands.
    if (!capabilityIs(capabilities, "purchase_allowed", false))
        return true;
    if (directDistribution)
        return false;
    if (capabilityIs(capabilities, "apple_sandbox_test_account", true))
        return true;
    return purchaseEnabled;
}

AccessCardContent accessCardContent(const AccessCardInputs& inputs) {
    // Non-account subscriptions are dropped here, so every later step sees the account or null.
    const Subscription* account = isAccount(inputs.account) ? inputs.account : nullptr;
    const QDateTime& now = inputs.now;
    const std::optional<AccessRestriction> restriction = accountRestriction(account, now);
    // A running WireGuard tunnel shows that WireGuard works, whatever the saved figures say.
    const std::optional<bool> wireGuardAvailable =
        inputs.wireGuardConnected ? std::optional<bool>(true) : wireGuardAvailableAt(account, now);
    const bool offerVless =
        inputs.canPurchaseAccess && offerVlessTariff(restriction, wireGuardAvailable);
    // Not gated by canPurchaseAccess, because offerWireGuard also selects the message and the note
    // when tariffs cannot be sold; only wireGuardTariff is gated.
    const bool offerWireGuard = offerWireGuardTariff(account, restriction, wireGuardAvailable, now);
    const bool vlessGone = restriction == AccessRestriction::TrafficExhausted ||
                           restriction == AccessRestriction::Expired;

    AccessCardContent content;
    content.chooseTariff = offerVless;
    content.useWireGuard = vlessGone && wireGuardAvailable == true;
    content.wireGuardTariff = inputs.canPurchaseAccess && offerWireGuard;

    // With no restriction the caller's notice, possibly absent, becomes the message. The last
    // branch may dereference account because a restriction exists only for an account.
    if (!restriction)
        content.message = inputs.noticeText;
    else if (offerWireGuard)
        content.message = restriction == AccessRestriction::TrafficExhausted
                              ? std::string("Лимит VLESS исчерпан. ") + bothProtocolsEnded
                              : std::string(bothProtocolsEnded);
    else if (restriction == AccessRestriction::Expired && wireGuardAvailable == true)
        content.message =
            "Срок доступа VLESS истёк. WireGuard по-прежнему доступен без лимита трафика.";
    else
        content.message =
            accessMessage(restriction, account->usage(), offerVless && inputs.directDistribution,
                          content.useWireGuard);

    // Signed out: no WireGuard note.
    if (!account)
        return content;
    // Checked in order: available, then a WireGuard offer, then an explicit false for
    // wireguard_traffic_unlimited, which a blocked account never shows.
    if (wireGuardAvailable == true)
        content.wireGuardNote = "WireGuard без лимита трафика";
    else if (offerWireGuard)
        content.wireGuardNote = bothProtocolsEnded;
    else if (capabilityIs(account->capabilities(), "wireguard_traffic_unlimited", false) &&
             restriction != AccessRestriction::Blocked)
        content.wireGuardNote = "WireGuard доступен с DAD1000";
    return content;
}

} // namespace lumivane
