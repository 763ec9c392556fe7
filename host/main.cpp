#include "app_delegate.h"
#include "apple_vpn_bridge.h"
#include "application_window.h"
#include "command_line.h"
#include "desktop_extension_settings.h"
#include "quit_key.h"
#include "scene_graph_backend.h"
#include "single_instance.h"
#include "startup_report.h"
#include "termination_signals.h"
#include "tray_icon.h"
#include "tunnel_facilities.h"

#include "app_main.h"
#include "common/link_stream.h"
#include "common/log.h"
#include "common/messenger.h"
#include "platform/platform.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>

#include <iostream>
#include <optional>

namespace lumivane {
namespace {

// The names the desktop knows the program by, and the icon of its windows.
void setIdentity() {
    QGuiApplication::setOrganizationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationName(QStringLiteral("Lumivane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("online.lumivane.Lumivane"));
    // The title bar and the task switcher show the icon of the desktop entry when it is
    // installed, else the same picture built into the program.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("online.lumivane.Lumivane"),
                         QIcon(QStringLiteral(":/lumivane/host/resources/lumivane-shield.svg"))));
}

// Qt's own words (the file dialog's buttons, the text fields' context menu) in Russian, as every
// other text of the app; Qt's English where its catalogue is not installed.
void installQtTexts(QApplication& application) {
    auto* texts = new QTranslator(&application);
    if (texts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(texts);
}

// One instance per user on the real platform, decided before anything else is opened: a second
// start hands over its link and ends. Fake-platform runs (demos, screenshots) stay independent
// of a running app. The exit code when this start ends here.
std::optional<int> claimInstance(SingleInstance& instance, const CommandLine& commandLine) {
    if (!commandLine.realPlatform())
        return std::nullopt;
    switch (instance.start(commandLine.links())) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Unanswered:
        // Running beside it would write the same files.
        std::cerr << "lumivane: another Lumivane is running but does not answer\n";
        return 1;
    case SingleInstance::Role::Running:
    case SingleInstance::Role::Alone:
        break;
    }
    return std::nullopt;
}

// Every facility of the platform the command line chose; none, after saying why, when it
// cannot be opened.
std::unique_ptr<platform::Platform> openPlatform(const CommandLine& commandLine) {
    try {
        return platform::makePlatform(commandLine.platformChoice());
    } catch (const std::exception& e) {
        std::cerr << "lumivane: " << e.what() << '\n';
        return nullptr;
    }
}

// The host's side of the vpn channel: the bridge, with the VLESS and WireGuard tunnels behind
// it on the platform's facilities. Made and destroyed in the order of its members.
struct HostSide {
    HostSide(platform::Platform& platform, bool verbose)
        : tunnelFacilities(platform), madeTunnels(tunnelFacilities.makeTunnels()),
          vless(*madeTunnels.vless),
          vpnBridge(messenger.host(), window, extensionSettings,
                    bridgeOptions(std::move(madeTunnels), verbose, platform.tvStyle(),
                                  platform.storePurchases() != nullptr)) {}

    static AppleVPNBridgeOptions bridgeOptions(TunnelFacilities::Tunnels tunnels, bool verbose,
                                               bool tv, bool storeDistribution) {
        AppleVPNBridgeOptions options;
        options.callLog = verbose ? &std::cerr : nullptr;
        options.tunnels = std::move(tunnels.vless);
        options.wireguard = std::move(tunnels.wireguard);
        options.tv = tv;
        options.storeDistribution = storeDistribution;
        return options;
    }

    Messenger messenger;
    ApplicationWindow window;
    DesktopExtensionSettings extensionSettings = DesktopExtensionSettings::forThisSession();
    TunnelFacilities tunnelFacilities;
    // Handed to the bridge, which owns both tunnels from then on.
    TunnelFacilities::Tunnels madeTunnels;
    VlessTunnelController& vless;
    AppleVPNBridge vpnBridge;
};

// Whether the desktop has a tray. The window only hides when closed: the app lives on in the
// tray until the user quits. Without a tray there is no way back to a hidden window, so closing
// it quits.
bool decideTray() {
    const bool available = TrayIcon::available();
    QApplication::setQuitOnLastWindowClosed(false);
    return available;
}

// How the quit sequence reaches the tunnels, the process and the user.
AppDelegate::Environment delegateEnvironment(VlessTunnelController& vless, bool trayAvailable,
                                             bool verbose) {
    AppDelegate::Environment environment;
    environment.makeStatusItem = [](AppDelegate& delegate) {
        return std::make_unique<TrayIcon>(delegate);
    };
    environment.trayAvailable = trayAvailable;
    environment.stopForQuit = [&vless] { return vless.stopForQuit(); };
    environment.terminate = [] { QCoreApplication::quit(); };
    environment.alert = [](const QString& message, const QString& details, const QString& button) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Lumivane"), message);
        box->setInformativeText(details);
        box->addButton(button, QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    if (verbose)
        environment.log = [](const std::string& line) {
            std::cerr << "lumivane: " << line << '\n';
        };
    return environment;
}

// The desktop's side: the tray and the quit sequence, links handed over by later starts, and
// the termination signals.
struct DesktopSide {
    DesktopSide(HostSide& host, SingleInstance& instance, bool verbose)
        : delegate(delegateEnvironment(host.vless, trayAvailable, verbose)) {
        // Without a tray the host serves no tray channel: the app hears "not implemented" and
        // tells the user once.
        if (trayAvailable) {
            delegate.setUpTrayChannel(host.messenger.host());
            delegate.ensureStatusItem();
        }
        QObject::connect(&instance, &SingleInstance::activated, &delegate,
                         [this](const QStringList& handed) {
                             delegate.showWindow();
                             for (const QString& link : handed)
                                 links.add(link);
                         });
        QObject::connect(&terminationSignals, &TerminationSignals::requested, &delegate,
                         [this] { delegate.quitApplication(); });
    }

    const bool trayAvailable = decideTray();
    AppDelegate delegate;
    LinkStream links;
    TerminationSignals terminationSignals;
};

// Ctrl+Q quits as the tray menu's entry does, and without a tray so does closing the window.
void installWindowKeys(QQuickWindow* mainWindow, DesktopSide& desktop, CloseQuits& closeQuits) {
    if (!mainWindow)
        return;
    // Owned by the window, which the engine destroys first at the end.
    mainWindow->installEventFilter(
        new QuitKey([&desktop] { desktop.delegate.quitApplication(); }, mainWindow));
    if (!desktop.trayAvailable)
        mainWindow->installEventFilter(&closeQuits);
}

// Loads the UI library into a QML engine and runs the event loop; the exit code. The window is
// made from within the event loop once its QML has loaded, while the app state restores what
// was saved.
int runWindow(const CommandLine& commandLine, platform::Platform& platform, HostSide& host,
              DesktopSide& desktop, std::unique_ptr<QQmlApplicationEngine> engine,
              std::unique_ptr<QQmlComponent> prepared) {
    CloseQuits closeQuits(desktop.delegate);
    bool windowFailed = false;
    const auto windowMade = [&](QObject* window) {
        auto* mainWindow = qobject_cast<QQuickWindow*>(window);
        if (!mainWindow) {
            windowFailed = true;
            QCoreApplication::exit(1);
            return;
        }
        // The link the program was started with reaches the app like any later one.
        LinkStream& links = desktop.links;
        for (const QString& link : commandLine.links())
            QTimer::singleShot(0, &links, [&links, link] { links.add(link); });
        desktop.delegate.retainWindow(&host.window);
        StartupReport::attach(commandLine.parser(), mainWindow);
        installWindowKeys(mainWindow, desktop, closeQuits);
    };
    auto root = appMain(*engine,
                        HostConnection{host.messenger.app(), platform.secureStore(), desktop.links,
                                       &platform.pushMessaging(), platform.storePurchases()},
                        prepared.get(), windowMade);
    // A window that failed at once ends the start before the event loop runs.
    const int code = windowFailed ? 1 : QApplication::exec();
    // The window goes first so nothing it shows outlives the state behind it; the prepared
    // component before the engine that loaded it.
    prepared.reset();
    engine.reset();
    root.reset();
    return code;
}

} // namespace
} // namespace lumivane

int main(int argc, char** argv) {
    using namespace lumivane;
    QApplication application(argc, argv);
    setIdentity();
    installQtTexts(application);
    const CommandLine commandLine(application);
    if (commandLine.verbose())
        enableVerboseLogging();
    SingleInstance instance(commandLine.realPlatform() ? SingleInstance::defaultFolder()
                                                       : QString());
    if (const std::optional<int> ended = claimInstance(instance, commandLine))
        return *ended;
    // The window's QML starts loading first, on the engine's loader thread, while this one opens
    // the platform, which reads at length (a store seed) on threads of its own.
    chooseSceneGraphBackend();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    std::unique_ptr<QQmlComponent> prepared = appPrepare(*engine);
    const std::unique_ptr<platform::Platform> platform = openPlatform(commandLine);
    if (!platform)
        return 1;
    HostSide host(*platform, commandLine.verbose());
    DesktopSide desktop(host, instance, commandLine.verbose());
    return runWindow(commandLine, *platform, host, desktop, std::move(engine), std::move(prepared));
}
