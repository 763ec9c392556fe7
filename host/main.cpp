#include "app_delegate.h"
#include "apple_vpn_bridge.h"
#include "application_window.h"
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
#include "common/method_channel.h"
#include "platform/platform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationName(QStringLiteral("Lumivane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("online.lumivane.Lumivane"));
    // The title bar and the task switcher show the icon of the desktop entry when it is
    // installed, else the same picture built into the program.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("online.lumivane.Lumivane"),
                         QIcon(QStringLiteral(":/lumivane/host/resources/lumivane-shield.svg"))));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Lumivane VPN"));
    options.addHelpOption();
    const QCommandLineOption fakePlatform(
        QStringLiteral("fake-platform"),
        QStringLiteral(
            "Run on the fake platform (in-memory store, fake tunnels) for demos and tests."));
    const QCommandLineOption storeSeed(
        QStringLiteral("store-seed"),
        QStringLiteral("With --fake-platform: fill the in-memory store from this JSON file."),
        QStringLiteral("file"));
    const QCommandLineOption storeLatency(
        QStringLiteral("store-latency"),
        QStringLiteral("With --fake-platform: milliseconds each store operation takes."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption fakeConnecting(
        QStringLiteral("fake-stays-connecting"),
        QStringLiteral("With --fake-platform: a started tunnel stays \"connecting\"."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Log one line per vpn-channel call (the method name only) and every "
                       "lumivane.* debug line (failures the app got past) to stderr."));
    options.addOption(fakePlatform);
    options.addOption(storeSeed);
    options.addOption(storeLatency);
    options.addOption(fakeConnecting);
    options.addOption(verbose);
    lumivane::StartupReport::addOptions(options);
    options.addPositionalArgument(QStringLiteral("link"),
                                  QStringLiteral("A lumivane: or web link to open."),
                                  QStringLiteral("[link]"));
    options.process(application);
    if (options.isSet(verbose))
        lumivane::enableVerboseLogging();

    // One instance per user on the real platform, decided before anything else is opened: a
    // second start hands over its link and ends. Fake-platform runs (demos, screenshots) stay
    // independent of a running app.
    const bool realPlatform = !options.isSet(fakePlatform);
    lumivane::SingleInstance instance(realPlatform ? lumivane::SingleInstance::defaultFolder()
                                                   : QString());
    if (realPlatform) {
        switch (instance.start(options.positionalArguments())) {
        case lumivane::SingleInstance::Role::HandedOver:
            return 0;
        case lumivane::SingleInstance::Role::Unanswered:
            // Running beside it would write the same files.
            std::cerr << "lumivane: another Lumivane is running but does not answer\n";
            return 1;
        case lumivane::SingleInstance::Role::Running:
        case lumivane::SingleInstance::Role::Alone:
            break;
        }
    }

    std::unique_ptr<lumivane::platform::Platform> platform;
    try {
        lumivane::platform::PlatformChoice choice;
        choice.fake = options.isSet(fakePlatform);
        choice.fakeOptions = {options.value(storeSeed),
                              std::chrono::milliseconds(options.value(storeLatency).toInt()),
                              options.isSet(fakeConnecting)};
        platform = lumivane::platform::makePlatform(choice);
    } catch (const std::exception& e) {
        std::cerr << "lumivane: " << e.what() << '\n';
        return 1;
    }

    lumivane::Messenger messenger;
    lumivane::ApplicationWindow window;
    auto extensionSettings = lumivane::DesktopExtensionSettings::forThisSession();
    lumivane::TunnelFacilities tunnelFacilities(*platform);
    auto tunnelController = tunnelFacilities.makeController();
    lumivane::VlessTunnelController& vless = *tunnelController;
    lumivane::AppleVPNBridgeOptions bridgeOptions;
    bridgeOptions.callLog = options.isSet(verbose) ? &std::cerr : nullptr;
    bridgeOptions.tunnels = std::move(tunnelController);
    lumivane::AppleVPNBridge vpnBridge(messenger.host(), window, extensionSettings,
                                       std::move(bridgeOptions));
    // The window only hides when closed: the app lives on in the tray until the user quits.
    // Without a tray there is no way back to a hidden window, so closing it quits.
    const bool trayAvailable = lumivane::TrayIcon::available();
    QApplication::setQuitOnLastWindowClosed(false);
    lumivane::AppDelegate::Environment delegateEnvironment;
    delegateEnvironment.makeStatusItem = [](lumivane::AppDelegate& delegate) {
        return std::make_unique<lumivane::TrayIcon>(delegate);
    };
    delegateEnvironment.trayAvailable = trayAvailable;
    delegateEnvironment.stopForQuit = [&vless] { return vless.stopForQuit(); };
    delegateEnvironment.terminate = [] { QCoreApplication::quit(); };
    delegateEnvironment.alert = [](const QString& message, const QString& details,
                                   const QString& button) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Lumivane"), message);
        box->setInformativeText(details);
        box->addButton(button, QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    if (options.isSet(verbose))
        delegateEnvironment.log = [](const std::string& line) {
            std::cerr << "lumivane: " << line << '\n';
        };
    lumivane::AppDelegate delegate(std::move(delegateEnvironment));
    // Without a tray the host serves no tray channel: the app hears "not implemented" and tells
    // the user once.
    if (trayAvailable) {
        delegate.setUpTrayChannel(messenger.host());
        delegate.ensureStatusItem();
    }
    lumivane::LinkStream links;
    QObject::connect(&instance, &lumivane::SingleInstance::activated, &delegate,
                     [&delegate, &links](const QStringList& handed) {
                         delegate.showWindow();
                         for (const QString& link : handed)
                             links.add(link);
                     });
    lumivane::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &lumivane::TerminationSignals::requested, &delegate,
                     [&delegate] { delegate.quitApplication(); });

    lumivane::chooseSceneGraphBackend();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    auto root = lumivane::appMain(
        *engine, lumivane::HostConnection{messenger.app(), platform->secureStore(), links});
    if (engine->rootObjects().isEmpty())
        return 1;
    // The link the program was started with reaches the app like any later one.
    for (const QString& link : options.positionalArguments())
        QTimer::singleShot(0, &links, [&links, link] { links.add(link); });
    auto* mainWindow = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    delegate.retainWindow(&window);
    lumivane::StartupReport::attach(options, mainWindow);
    // Ctrl+Q in the window quits as the tray menu's entry does; owned by the window, which the
    // engine destroys first at the end.
    if (mainWindow)
        mainWindow->installEventFilter(
            new lumivane::QuitKey([&delegate] { delegate.quitApplication(); }, mainWindow));
    lumivane::CloseQuits closeQuits(delegate);
    if (!trayAvailable && mainWindow)
        mainWindow->installEventFilter(&closeQuits);

    const int code = QApplication::exec();
    // The window goes first so nothing it shows outlives the state behind it.
    engine.reset();
    root.reset();
    return code;
}
