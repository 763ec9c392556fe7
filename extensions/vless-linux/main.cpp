// The VLESS packet-tunnel extension on Linux: a proxy core (Xray-core, else Debian's v2ray) run
// around the outbound it is given, with the machine's traffic captured into it by nftables and
// policy routing through the privileged network steps (the pkexec helper, or in-process when
// already root). Started by the host with its end of a socket pair as descriptor 3.
//
//   --permission-status    prints {"state": "enabled" | "required" | "unknown"}
//   --request-permission   starts the helper once and prints {"granted": boolean}
//
// LUMIVANE_XRAY names the Xray-core program when it is not on PATH. LUMIVANE_API_BASE_URL and
// LUMIVANE_EXTRA_AUTHORITY_FILE, when set, replace the build's API base and extra trusted
// authority for control requests (the demo and the namespace test).

#include "network_names.h"
#include "network_privileges.h"
#include "network_request.h"
#include "vless_tunnel.h"

#include "common/extension_frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

using lumivane::Json;
namespace network = lumivane::network;
namespace vless = lumivane::vless;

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

// Xray-core when it is installed (the setting, then PATH), else v2ray.
std::optional<vless::Core> findCore() {
    const QString set = qEnvironmentVariable("LUMIVANE_XRAY");
    if (!set.isEmpty() && QFileInfo(set).isExecutable())
        return vless::Core{vless::CoreKind::xray, QFileInfo(set).absoluteFilePath().toStdString()};
    const QStringList system{"/usr/local/bin", "/usr/bin", "/bin"};
    for (const auto& [name, kind] :
         {std::pair{"xray", vless::CoreKind::xray}, std::pair{"v2ray", vless::CoreKind::v2ray}}) {
        QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(name, system);
        if (!found.isEmpty())
            return vless::Core{kind, found.toStdString()};
    }
    return std::nullopt;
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
        std::cerr << "vless extension: started without the host's socket\n";
        return 2;
    }
    vless::VlessTunnel tunnel(
        socket, [] { return network::openNetworkPrivileges(helperInstall()); }, findCore,
        requestSettings());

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
