// The VLESS packet-tunnel extension on Linux: a proxy core (Xray-core, else Debian's v2ray) run
// around the outbound it is given, with the machine's traffic captured into it by nftables and
// policy routing through the privileged network steps (the pkexec helper, or in-process when
// already root). Started by the host with its end of a socket pair as descriptor 3.
//
//   --permission-status    prints {"state": "enabled" | "required" | "unknown"}
//   --request-permission   starts the helper once and prints {"granted": boolean}
//
// LUMIVANE_XRAY names the Xray-core program when it is not on PATH. In test builds only,
// LUMIVANE_API_BASE_URL and LUMIVANE_EXTRA_AUTHORITY_FILE, when set, replace the build's API base
// and extra trusted authority for control requests (the namespace test).

#include "extension_launch.h"
#include "vless_tunnel.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <QCoreApplication>
#include <QLocalSocket>

namespace {

namespace network = lumivane::network;
namespace extension = lumivane::extension;

network::HelperInstall helperInstall() {
    return extension::bundledHelper(LUMIVANE_HELPER_FROM_BUNDLE, LUMIVANE_NETWORK_HELPER_ACTION);
}

namespace vless = lumivane::vless;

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (const auto answered = extension::answerPermissionCommand(argc, argv, helperInstall()))
        return *answered;

    QLocalSocket socket;
    if (!extension::adoptHostSocket(socket, "vless extension"))
        return 2;
    lumivane::vless::VlessTunnel tunnel(
        socket, [] { return network::openNetworkPrivileges(helperInstall()); }, findCore,
        extension::requestSettings());
    // SIGTERM and SIGINT end the tunnel the orderly way, through the event loop.
    extension::finishOnSignal(&tunnel, [&tunnel] { tunnel.finish(); });
    return QCoreApplication::exec();
}
