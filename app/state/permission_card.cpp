/*
 * Drives the WireGuard permission card. readStatus asks the host over the VPN channel within a
 * time limit and falls back to an "unknown" status. check turns that answer into view_ through
 * readPermissionStatus. request asks the system, checks again, and for a system extension that is
 * still required switches the card into settings mode, where press opens the settings instead of
 * asking again. After each await, every coroutine checks a QPointer and shown_, so a destroyed or
 * disposed card is left untouched and late answers change nothing.
 */
#include "state/permission_card.h"

#include "common/async.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/vpn_channel.h"
#include "domain/permission_status.h"

#include <QPointer>

namespace lumivane {

PermissionCard::PermissionCard(NativeVpn vpn, Limits limits, QObject* parent)
    : QObject(parent), vpn_(vpn), limits_(limits) {}

void PermissionCard::followLifecycle(AppLifecycle& lifecycle) {
    connect(&lifecycle, &AppLifecycle::stateChanged, this, [this](const QString& state) {
        // The lifecycle connection stays after dispose, but shown_ then keeps it from checking.
        if (shown_ && state == QStringLiteral("resumed"))
            check();
    });
}

QCoro::Task<Json> PermissionCard::readStatus() {
    try {
        auto asking = vpn_.invoke(vpn_channel::wireguard_method::permissionStatus);
        auto limited = withTimeout(std::move(asking), limits_.status, "no permission status");
        Json reply = co_await std::move(limited);
        if (reply.is_object())
            co_return reply;
    } catch (...) {
        logSwallowed(logChannel(), "reading the WireGuard permission", std::current_exception());
    }
    // Reached on a thrown failure, on a timeout, or when the reply is not an object (a bare
    // string, say), so callers always get an object carrying "state".
    co_return Json{{"state", "unknown"}};
}

QCoro::Task<void> PermissionCard::check() {
    QPointer<PermissionCard> self(this);
    auto reading = readStatus();
    const Json status = co_await std::move(reading);
    // While the read was pending, the card may have been destroyed (self is null) or disposed; no
    // member may be touched then.
    if (!self || !shown_)
        co_return;
    readPermissionStatus(status, view_);
    // Once the permission is given, an error left by an earlier request no longer applies.
    if (view_.state == "enabled")
        message_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> PermissionCard::start(bool autoRequest) {
    QPointer<PermissionCard> self(this);
    auto checking = check();
    co_await std::move(checking);
    // check awaited, so self and shown_ are tested again before asking the system.
    if (self && shown_ && autoRequest && view_.state == "required") {
        auto asking = request();
        co_await std::move(asking);
    }
}

QCoro::Task<void> PermissionCard::request() {
    QPointer<PermissionCard> self(this);
    // Set before the call, so press ignores further taps until the answer or the timeout.
    view_.requesting = true;
    message_.reset();
    Q_EMIT changed();
    try {
        auto asking = vpn_.invoke(vpn_channel::wireguard_method::requestPermission);
        auto limited = withTimeout(std::move(asking), limits_.request, "no permission answer");
        co_await std::move(limited);
    } catch (const ChannelError& failure) {
        // A channel error with an empty text falls back to the generic line.
        if (self)
            message_ = std::string(failure.what()).empty() ? "Не удалось запросить разрешение."
                                                           : std::string(failure.what());
    } catch (...) {
        if (self)
            message_ = "Проверьте системные настройки и повторите проверку.";
    }
    // On a gone or disposed card nothing more is updated, requesting included.
    if (!self || !shown_)
        co_return;
    view_.requesting = false;
    Q_EMIT changed();
    // The request's own answer is not read; the card shows what the system reports afterwards.
    auto checking = check();
    co_await std::move(checking);
    if (self && shown_ && view_.kind == "extension" && view_.state == "required") {
        view_.settingsMode = true;
        Q_EMIT changed();
        auto opening = openSettings();
        co_await std::move(opening);
    }
}

QCoro::Task<void> PermissionCard::openSettings() {
    QPointer<PermissionCard> self(this);
    bool opened = false;
    try {
        auto asking = vpn_.invoke(vpn_channel::method::macosPermissionSettings);
        const Json reply = co_await std::move(asking);
        // Only a boolean true counts as opened; any other reply, or a failure, shows the
        // instruction line.
        opened = reply.is_boolean() && reply.get<bool>();
    } catch (...) {
        logSwallowed(logChannel(), "opening the system's settings", std::current_exception());
    }
    if (self && shown_ && !opened) {
        message_ = "Откройте Системные настройки по инструкции выше.";
        Q_EMIT changed();
    }
}

QCoro::Task<void> PermissionCard::press() {
    // Taps are dropped while a request is in flight or the status is still being checked.
    if (view_.requesting || view_.state == "checking")
        co_return;
    if (view_.settingsMode) {
        auto opening = openSettings();
        co_await std::move(opening);
        co_return;
    }
    auto asking = request();
    co_await std::move(asking);
}

} // namespace lumivane
