#pragma once

#include "common/method_channel.h"
#include "host_facilities.h"
#include "status_item.h"

#include <QObject>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumivane {

// The application's delegate on the host: the status item and its menu, the tray channel
// "online.lumivane/tray" that keeps the menu in step with the app, and the quit sequence that
// never lets the application end while a tunnel is up.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // Creates the status item; its menu calls back showWindow, runTrayCommand and
        // quitApplication.
        std::function<std::unique_ptr<StatusItem>(AppDelegate&)> makeStatusItem;
        // Whether the desktop has a tray, as decided at start. Without one no status item is
        // ever made, whatever asks for it.
        bool trayAvailable = true;
        // The main window, once it exists.
        WindowFacility* window = nullptr;
        // Stops both tunnels before the application ends; fails with the sentence to show.
        std::function<QCoro::Task<void>()> stopForQuit;
        // Ends the process's event loop; called once the host's own requests have ended.
        std::function<void()> terminate;
        // Shows the quit failure alert without blocking.
        std::function<void(const QString& message, const QString& details, const QString& button)>
            alert;
        // Receives one line per tray call (the method name only), when set.
        std::function<void(const std::string& line)> log;
    };

    enum class TerminateReply { Now, Later };

    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Creates the tray channel once on `messenger`; later calls do nothing.
    void setUpTrayChannel(MessengerEndpoint& messenger);
    // Creates the status item once, else makes it visible; nothing without a tray.
    void ensureStatusItem();
    // The main window became known (at launch).
    void retainWindow(WindowFacility* window);

    // Menu actions.
    void showWindow();
    void runTrayCommand(int tag);
    void quitApplication();

    // Any request to end the application: the tray's quit item, the shortcut, the window
    // manager, a termination signal.
    TerminateReply applicationShouldTerminate();

    bool quitting() const { return quitting_; }
    const std::map<int, std::string>& trayCommands() const { return trayCommands_; }

private:
    void handleTrayCall(const MethodCall& call, const MethodResult& result);
    void stopFinished(const std::exception_ptr& failure);
    // Ends the requests still on their way, then the event loop.
    void terminateAfterRequests();

    Environment environment_;
    std::unique_ptr<StatusItem> menuItem_;
    WindowFacility* retainedWindow_ = nullptr;
    bool quitting_ = false;
    std::unique_ptr<MethodChannel> trayChannel_;
    std::map<int, std::string> trayCommands_;
};

// Where the desktop has no tray, closing the main window is the way to quit: the close is
// turned into the quit sequence instead of hiding a window nobody could bring back.
class CloseQuits : public QObject {
    Q_OBJECT

public:
    explicit CloseQuits(AppDelegate& delegate) : delegate_(delegate) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppDelegate& delegate_;
};

} // namespace lumivane
