// The WireGuard packet-tunnel extension on Linux: wireguard-go with the kernel's routing and
// nftables, set up through the privileged network steps (the pkexec helper, or in-process when
// already root). Started by the host with its end of a socket pair as descriptor 3.
//
//   --permission-status    prints {"state": "enabled" | "required" | "unknown"}: whether this
//                          user may take the privileged steps
//   --request-permission   starts the helper once (polkit may ask for a password) and prints
//                          {"granted": boolean}
//
// LUMIVANE_API_BASE_URL and LUMIVANE_EXTRA_AUTHORITY_FILE, when set, replace the build's API
// base and extra trusted authority for control requests, as for a deployment with its own
// backend (the demo and the namespace test).

#include "network_names.h"
#include "network_privileges.h"
#include "network_request.h"
#include "wireguard_tunnel.h"

#include "common/extension_frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

using lumivane::Json;
namespace network = lumivane::network;

// The helper installed with this extension, found from the bundle's folder. The path is kept
// as laid out (not resolved through links): polkit's action names exactly this one.
network::HelperInstall helperInstall() {
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                         QStringLiteral(LUMIVANE_HELPER_FROM_BUNDLE));
    return {path.toStdString(), LUMIVANE_NETWORK_HELPER_ACTION};
}

lumivane::DirectRequestSettings requestSettings() {
    auto settings = lumivane::DirectRequestSettings::fromBuild();
    if (const QByteArray base = qgetenv("LUMIVANE_API_BASE_URL"); !base.isEmpty())
        settings.apiBase = QUrl(QString::fromUtf8(base));
    if (const QByteArray file = qgetenv("LUMIVANE_EXTRA_AUTHORITY_FILE"); !file.isEmpty())
        settings.extraAuthorities =
            QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem);
    return settings;
}

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--permission-status") == 0) {
        std::cout << Json{{"state", network::privilegeState(helperInstall())}}.dump() << "\n";
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--request-permission") == 0) {
        const auto privileges = network::openNetworkPrivileges(helperInstall());
        const Json answer = privileges->request(Json{{"verb", network::verb::hello}});
        std::cout << Json{{"granted", answer.value("ok", false)}}.dump() << "\n";
        return 0;
    }

    const int descriptor = qEnvironmentVariableIntValue(lumivane::frames::descriptorVariable);
    QLocalSocket socket;
    if (descriptor <= 2 || !socket.setSocketDescriptor(descriptor)) {
        std::cerr << "wireguard extension: started without the host's socket\n";
        return 2;
    }
    lumivane::wireguard::WireGuardTunnel tunnel(
        socket, [] { return network::openNetworkPrivileges(helperInstall()); }, requestSettings());

    // SIGTERM and SIGINT end the tunnel the orderly way, through the event loop.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    QSocketNotifier signals(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signals, &QSocketNotifier::activated, &tunnel,
                     [&tunnel] { tunnel.finish(); });
    return QCoreApplication::exec();
}
