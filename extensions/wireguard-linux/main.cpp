// The WireGuard packet-tunnel extension on Linux: wireguard-go with the kernel's routing and
// nftables, set up through the privileged network steps (the pkexec helper, or in-process when
// already root). Started by the host with its end of a socket pair as descriptor 3.
//
//   --permission-status    prints {"state": "enabled" | "required" | "unknown"}: whether this
//                          user may take the privileged steps
//   --request-permission   starts the helper once (polkit may ask for a password) and prints
//                          {"granted": boolean}
//
// In test builds only, LUMIVANE_API_BASE_URL and LUMIVANE_EXTRA_AUTHORITY_FILE, when set, replace
// the build's API base and extra trusted authority for control requests (the namespace test).

#include "extension_launch.h"
#include "wireguard_tunnel.h"

#include <QCoreApplication>
#include <QLocalSocket>

namespace {

namespace network = lumivane::network;
namespace extension = lumivane::extension;

network::HelperInstall helperInstall() {
    return extension::bundledHelper(LUMIVANE_HELPER_FROM_BUNDLE, LUMIVANE_NETWORK_HELPER_ACTION);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (const auto answered = extension::answerPermissionCommand(argc, argv, helperInstall()))
        return *answered;

    QLocalSocket socket;
    if (!extension::adoptHostSocket(socket, "wireguard extension"))
        return 2;
    lumivane::wireguard::WireGuardTunnel tunnel(
        socket, [] { return network::openNetworkPrivileges(helperInstall()); },
        extension::requestSettings());
    // SIGTERM and SIGINT end the tunnel the orderly way, through the event loop.
    extension::finishOnSignal(&tunnel, [&tunnel] { tunnel.finish(); });
    return QCoreApplication::exec();
}
