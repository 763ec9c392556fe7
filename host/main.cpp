#include "apple_vpn_bridge.h"
#include "application_window.h"
#include "desktop_extension_settings.h"
#include "tray_channel_host.h"

#include "app_main.h"
#include "common/link_stream.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "platform/platform.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <iostream>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationName(QStringLiteral("Lumivane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("online.lumivane.Lumivane"));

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
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Log one line per vpn-channel call (the method name only) to stderr."));
    options.addOption(fakePlatform);
    options.addOption(storeSeed);
    options.addOption(storeLatency);
    options.addOption(verbose);
    options.process(application);

    std::unique_ptr<lumivane::platform::Platform> platform;
    try {
        platform = options.isSet(fakePlatform)
                       ? lumivane::platform::makeFakePlatform(
                             {options.value(storeSeed),
                              std::chrono::milliseconds(options.value(storeLatency).toInt())})
                       : lumivane::platform::makeLinuxPlatform();
    } catch (const std::exception& e) {
        std::cerr << "lumivane: " << e.what() << '\n';
        return 1;
    }

    lumivane::Messenger messenger;
    lumivane::ApplicationWindow window;
    auto extensionSettings = lumivane::DesktopExtensionSettings::forThisSession();
    lumivane::AppleVPNBridgeOptions bridgeOptions;
    bridgeOptions.callLog = options.isSet(verbose) ? &std::cerr : nullptr;
    lumivane::AppleVPNBridge vpnBridge(messenger.host(), window, extensionSettings,
                                       std::move(bridgeOptions));
    // Keeps the menu state the app sends; the status-bar menu is built from it.
    lumivane::TrayChannelHost tray(messenger.host(), [&](const std::string& line) {
        if (options.isSet(verbose))
            std::cerr << "lumivane: " << line << '\n';
    });
    lumivane::LinkStream links;

    auto engine = std::make_unique<QQmlApplicationEngine>();
    auto root = lumivane::appMain(
        *engine, lumivane::HostConnection{messenger.app(), platform->secureStore(), links});
    if (engine->rootObjects().isEmpty())
        return 1;

    const int code = QGuiApplication::exec();
    // The window goes first so nothing it shows outlives the state behind it.
    engine.reset();
    root.reset();
    return code;
}
