#pragma once

#include <QString>

// Every secure-store key the app reads or writes, and the fixed values stored under some of them.
// Saved data outlives versions: a key or value changed here is data the next start cannot find.
// Plain constants outside any coroutine: GCC 12 cannot compile QStringLiteral inside one.
namespace lumivane::store_keys {

// The subscription list (JSON array) and the chosen server (JSON object).
inline const QString subscriptions = QStringLiteral("subscriptions");
inline const QString serverSelection = QStringLiteral("server-selection");

// The kill switch: killOn or killOff.
inline const QString killSwitch = QStringLiteral("kill");
inline const QString killOn = QStringLiteral("true");
inline const QString killOff = QStringLiteral("false");

// Whether the data disclosure was accepted: consentGiven once it was.
inline const QString dataConsent = QStringLiteral("vpn-data-consent");
inline const QString consentGiven = QStringLiteral("v1");

// The account: session record, the request id of an unfinished renewal, the installation id and
// the WireGuard account record.
inline const QString session = QStringLiteral("session");
inline const QString pendingRefresh = QStringLiteral("pending-refresh");
inline const QString installationId = QStringLiteral("installation-id");
inline const QString wireguardAccount = QStringLiteral("wireguard-account-v1");

// The WireGuard runtime: where the running tunnel came from, the slots still to release, the claim
// under way, and the bindings of other accounts of this installation waiting for them.
inline const QString wireguardOrigin = QStringLiteral("wireguard-origin-v1");
inline const QString wireguardBindings = QStringLiteral("wireguard-bindings-v2");
inline const QString wireguardPendingClaim = QStringLiteral("wireguard-pending-claim-v1");
inline const QString wireguardParkedBindings = QStringLiteral("wireguard-parked-bindings-v1");
// Updates: the identity of the offer the user put off, until when (ISO 8601, UTC), and when the
// last check succeeded (ISO 8601, UTC).
inline const QString updatesDismissed = QStringLiteral("updates-dismissed");
inline const QString updatesSnoozeUntil = QStringLiteral("updates-snooze-until");
inline const QString updatesLastSuccess = QStringLiteral("updates-last-success");

} // namespace lumivane::store_keys
