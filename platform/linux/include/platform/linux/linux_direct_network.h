#pragma once

#include "platform/direct_network.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumivane::platform {

struct LinuxDirectNetworkOptions {
    // Where the kernel lists network interfaces and its IPv4 and IPv6 routes.
    QString interfaceRoot = QStringLiteral("/sys/class/net");
    QString ipv4Routes = QStringLiteral("/proc/net/route");
    QString ipv6Routes = QStringLiteral("/proc/net/ipv6_route");
    // Replaces what the kernel reports; tests and the demo set-up name "lo" here so that
    // servers on this machine count as reached directly.
    std::function<NetworkPath()> path;
};

// Direct connections on Linux. The path lists the interfaces that are up in index order;
// wireless, wired Ethernet and cellular modems are told apart by sysfs, while tunnels, bridges,
// veth pairs and other virtual devices have no backing device there and count as `other`. A
// connection is bound to its interface with SO_BINDTODEVICE. Kernels before 5.7 refuse that without
// CAP_NET_RAW; the connection then goes out unbound and counts only when its local address
// turns out to belong to the chosen interface, so a route through the tunnel is never
// reported as a direct time.
class LinuxDirectNetwork final : public DirectNetwork {
public:
    explicit LinuxDirectNetwork(LinuxDirectNetworkOptions options = {});

    std::unique_ptr<QObject> monitorPath(std::function<void(NetworkPath)> update) override;
    std::unique_ptr<DirectConnection> connect(const QString& host, quint16 port,
                                              const NetworkInterface& through,
                                              StateHandler handler) override;

    // The interface's kind from its sysfs folder; none when it is down.
    static std::optional<InterfaceType> classify(const QString& interfaceFolder);
    // The current path as read from the kernel's files.
    NetworkPath readPath() const;

private:
    LinuxDirectNetworkOptions options_;
};

} // namespace lumivane::platform
