/*
 * AppDelegate keeps the status item's menu in step with "update" calls on the tray channel, runs
 * the command stored for a menu entry when it is picked, and drives the quit. A quit request sets
 * quitting_ and runs the tunnel stop; its outcome comes back on the main thread to stopFinished,
 * which either ends pending requests and then the event loop, or reopens the app with an alert.
 * Every deferred callback holds the delegate through a QPointer and does nothing once it is gone.
 * CloseQuits turns a window close into that same quit sequence.
 */
#include "app_delegate.h"

#include "direct_request.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>

namespace lumivane {
namespace {

// Pairs a menu tag with the key prefix it reads from the update state, so "vless" reads
// "vlessTitle" and "vlessCommand".
struct TrayEntry {
    int tag;
    const char* key;
};
constexpr TrayEntry trayEntries[] = {{vlessTag, "vless"}, {wireGuardTag, "wireguard"}};

// A missing key and a value that is not text both give nullopt.
std::optional<std::string> textAt(const Json& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A missing or non-text profile shows as a dash.
QString profileText(const Json& map, const char* key) {
    return QString::fromStdString(textAt(map, key).value_or("—"));
}

// A null stop counts as success. Failures from calling stop() and from awaiting it are both
// caught, so done runs once with either the failure or null.
QCoro::Task<void> runStop(std::function<QCoro::Task<void>()> stop,
                          std::function<void(std::exception_ptr)> done) {
    std::exception_ptr failure;
    try {
        if (stop) {
            auto stopping = stop();
            co_await std::move(stopping);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    done(failure);
}

// Only a std::exception carries a message; anything else gives empty details for the alert.
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

} // namespace

// The window given at construction is kept until retainWindow supplies another non-null one.
AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), retainedWindow_(environment_.window) {}

// Clearing the handler keeps the channel from calling into a destroyed delegate.
AppDelegate::~AppDelegate() {
    if (trayChannel_)
        trayChannel_->clearMethodCallHandler();
}

void AppDelegate::setUpTrayChannel(MessengerEndpoint& messenger) {
    if (trayChannel_)
        return;
    trayChannel_ =
        std::make_unique<MethodChannel>(messenger, QStringLiteral("online.lumivane/tray"));
    QPointer<AppDelegate> self(this);
    trayChannel_->setMethodCallHandler([self](const MethodCall& call, MethodResult result) {
        // With the delegate gone, "update" gets the same error as a malformed state, and every
        // other method is not implemented.
        if (!self) {
            if (call.method == "update")
                result.error("invalid_tray_state", "");
            else
                result.notImplemented();
            return;
        }
        self->handleTrayCall(call, result);
    });
}

void AppDelegate::ensureStatusItem() {
    if (!environment_.trayAvailable)
        return;
    if (menuItem_) {
        menuItem_->setVisible(true);
        return;
    }
    if (!environment_.makeStatusItem)
        return;
    menuItem_ = environment_.makeStatusItem(*this);
    if (!menuItem_)
        return;
    menuItem_->setEntry(vlessTag, QStringLiteral("VLESS"), false);
    menuItem_->setEntry(wireGuardTag, QStringLiteral("WireGuard"), false);
    menuItem_->setToolTip(QStringLiteral("Lumivane"));
    menuItem_->setVisible(true);
}

void AppDelegate::retainWindow(WindowFacility* window) {
    if (window)
        retainedWindow_ = window;
}

void AppDelegate::handleTrayCall(const MethodCall& call, const MethodResult& result) {
    if (environment_.log)
        environment_.log("tray: " + call.method);
    if (call.method != "update") {
        result.notImplemented();
        return;
    }
    const Json& state = call.arguments;
    if (!state.is_object()) {
        result.error("invalid_tray_state", "");
        return;
    }
    // Each update also creates the status item, or shows it again.
    ensureStatusItem();
    for (const auto& entry : trayEntries) {
        const std::string key = entry.key;
        const std::string title = textAt(state, key + "Title").value_or(key);
        // An entry is enabled only while its command is present; a missing command erases a stale
        // one. Example: {"vlessTitle":"Connect","vlessCommand":"up"} gives an enabled "Connect",
        // while no wireguard keys give a disabled "wireguard".
        if (const auto command = textAt(state, key + "Command"))
            trayCommands_[entry.tag] = *command;
        else
            trayCommands_.erase(entry.tag);
        if (menuItem_)
            menuItem_->setEntry(entry.tag, QString::fromStdString(title),
                                trayCommands_.contains(entry.tag));
    }
    if (menuItem_)
        menuItem_->setToolTip(QStringLiteral("VLESS · ") + profileText(state, "vlessProfile") +
                              QStringLiteral("\nWireGuard · ") +
                              profileText(state, "wireguardProfile"));
    result.success(nullptr);
}

void AppDelegate::runTrayCommand(int tag) {
    // No command runs once the quit has begun or before the channel exists.
    if (quitting_ || !trayChannel_)
        return;
    const auto command = trayCommands_.find(tag);
    if (command == trayCommands_.end())
        return;
    // The menu does not wait for the app: the app redraws the menu when it is done.
    trayChannel_->invokeMethod(command->second);
}

void AppDelegate::showWindow() {
    if (quitting_)
        return;
    ensureStatusItem();
    if (retainedWindow_)
        retainedWindow_->showMainWindow();
}

void AppDelegate::quitApplication() {
    if (applicationShouldTerminate() == TerminateReply::Now)
        terminateAfterRequests();
}

void AppDelegate::terminateAfterRequests() {
    // A request still on its way would keep its network thread running into the process's
    // clean-up: end them all first, and the event loop once their answers are delivered.
    QPointer<AppDelegate> self(this);
    DirectRequest::abortAll([self] {
        if (self && self->environment_.terminate)
            self->environment_.terminate();
    });
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    // A second request during a running stop changes nothing and waits for its outcome.
    if (quitting_)
        return TerminateReply::Later;
    // Without a window, no stop is run, and the caller may end at once.
    if (!retainedWindow_)
        return TerminateReply::Now;
    quitting_ = true;
    QPointer<AppDelegate> self(this);
    runStop(environment_.stopForQuit, [self](std::exception_ptr failure) {
        // The stop may finish anywhere; its outcome is handled on the main thread.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, failure] {
                if (self)
                    self->stopFinished(failure);
            },
            Qt::QueuedConnection);
    });
    return TerminateReply::Later;
}

void AppDelegate::stopFinished(const std::exception_ptr& failure) {
    if (!failure) {
        terminateAfterRequests();
        return;
    }
    // Clearing the flag lets a later quit try the stop again.
    quitting_ = false;
    showWindow();
    if (environment_.alert)
        environment_.alert(QStringLiteral("Не удалось завершить VPN"), failureText(failure),
                           QStringLiteral("Вернуться в приложение"));
}

bool CloseQuits::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // The window stays open; consuming the event leaves the quit sequence to decide.
    event->ignore();
    delegate_.quitApplication();
    return true;
}

} // namespace lumivane
