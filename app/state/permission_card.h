#pragma once

#include "domain/permission_texts.h"
#include "services/native_vpn.h"
#include "state/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>
#include <string>

namespace lumivane {

// How long the host may take to answer the card.
struct PermissionCardLimits {
    std::chrono::milliseconds status{std::chrono::seconds(10)};
    std::chrono::milliseconds request{std::chrono::seconds(30)};
};

// Whether the WireGuard tunnel's system extension is allowed, asking the system for it, and
// opening the system's settings when asking was not enough. The texts come from
// permission_texts; the card's fields are those texts' inputs.
class PermissionCard : public QObject {
    Q_OBJECT

public:
    using Limits = PermissionCardLimits;

    explicit PermissionCard(NativeVpn vpn, Limits limits = {}, QObject* parent = nullptr);

    const PermissionView& view() const { return view_; }
    const std::optional<std::string>& message() const { return message_; }
    bool enabled() const { return view_.state == "enabled"; }

    // The host's answer; {"state": "unknown"} for any failure or when it does not answer in time.
    QCoro::Task<Json> readStatus();
    QCoro::Task<void> check();
    // Checks, then asks at once when the system says the permission is required.
    QCoro::Task<void> start(bool autoRequest);
    QCoro::Task<void> request();
    QCoro::Task<void> openSettings();
    // The button: the settings in settings mode, else a request.
    QCoro::Task<void> press();
    // Checks again each time the app comes back to the foreground: the person may have just
    // allowed the extension in the system's settings.
    void followLifecycle(AppLifecycle& lifecycle);
    // Nothing runs any more: late answers change nothing.
    void dispose() { shown_ = false; }

Q_SIGNALS:
    void changed();

private:
    NativeVpn vpn_;
    Limits limits_;
    PermissionView view_;
    std::optional<std::string> message_;
    bool shown_ = true;
};

} // namespace lumivane
