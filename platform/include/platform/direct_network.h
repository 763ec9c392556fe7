#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane::platform {

// The kinds of network interface a direct measurement tells apart. `other` covers tunnels
// (the VPN's own virtual interface among them), bridges and anything else not physical.
enum class InterfaceType { wifi, wiredEthernet, cellular, loopback, other };

struct NetworkInterface {
    QString name;
    InterfaceType type = InterfaceType::other;

    bool operator==(const NetworkInterface&) const = default;
};

// What the system reports about the way traffic leaves this machine: the interfaces that are
// up, in the system's own order, and the kinds of interface that carry the default route.
struct NetworkPath {
    std::vector<NetworkInterface> interfaces;
    std::vector<InterfaceType> usedTypes;

    bool usesInterfaceType(InterfaceType type) const;
};

enum class ConnectionState { ready, failed, cancelled };

// One TCP connection that may only leave through the interface it was made for.
class DirectConnection {
public:
    virtual ~DirectConnection() = default;
    // The path the established connection actually took: the interface it is bound to or
    // leaves from. None before it is ready.
    virtual std::optional<NetworkPath> currentPath() const = 0;
    // Stops the attempt; the state handler is not called afterwards.
    virtual void cancel() = 0;
};

// Network facts and connections outside any tunnel, for latency measurements. Used from the
// thread that made it; every handler runs on that thread's event loop, never inside the call
// that installed it.
class DirectNetwork {
public:
    using StateHandler = std::function<void(ConnectionState)>;

    virtual ~DirectNetwork() = default;

    // Calls `update` with the current path from the event loop (at least once) until the
    // returned object is dropped.
    virtual std::unique_ptr<QObject> monitorPath(std::function<void(NetworkPath)> update) = 0;
    // Starts a TCP connection to `host` (a name or an address) and `port` that leaves only
    // through `through`. `handler` hears `ready` or `failed` once.
    virtual std::unique_ptr<DirectConnection> connect(const QString& host, quint16 port,
                                                      const NetworkInterface& through,
                                                      StateHandler handler) = 0;
};

inline bool NetworkPath::usesInterfaceType(InterfaceType type) const {
    for (const InterfaceType used : usedTypes)
        if (used == type)
            return true;
    return false;
}

} // namespace lumivane::platform
