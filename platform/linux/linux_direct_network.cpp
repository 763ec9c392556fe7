/*
 * Reads which network interfaces the kernel has up and which of them carry default routes, and
 * opens TCP connections pinned to one chosen interface. readPath lists the folders under the
 * configured interface root and classifies each from its state, carrier, type and device files. It
 * orders them by kernel index, then marks as used the types of the interfaces named in the IPv4
 * and IPv6 route listings. connect returns a LinuxDirectConnection that resolves the host, binds a
 * nonblocking socket to the interface, connects, and reports one state to its handler. monitorPath
 * delivers a single reading on the next event-loop turn.
 */
#include "platform/linux/linux_direct_network.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumivane::platform {
namespace {

// ARPHRD_* values from the kernel's if_arp.h.
constexpr int etherType = 1;
constexpr int loopbackType = 772;
// Interfaces with a raw-IP or no-header link type are counted as cellular by classify.
constexpr int rawIpType = 519;
constexpr int noHeaderType = 65534;

// Reads at most 4096 bytes and trims whitespace, so a file holding "up" and a newline compares
// equal to "up". An unreadable file gives an empty array.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// Returns the text after KEY= on the first uevent line that starts with it; for example,
// DEVTYPE=wwan gives wwan. The result is empty when the key or the file is missing.
QByteArray ueventValue(const QString& folder, const QByteArray& key) {
    const QByteArray prefix = key + '=';
    for (const QByteArray& line : readSmallFile(folder + QStringLiteral("/uevent")).split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

// Interface names carrying a default route in one of the kernel's route listings: `nameColumn`
// is where the interface name stands, `isDefault` reads the line's other columns.
std::vector<QString> defaultRouteInterfaces(const QString& path, bool ipv6) {
    std::vector<QString> names;
    const QByteArray text = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // simplified collapses runs of spaces, so splitting on a single space yields the columns.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        // A default route has an all-zero destination and a zero-length prefix. In the IPv6
        // listing that is a destination of 32 zero hex digits with prefix 00; in the IPv4 listing,
        // destination and mask are both 00000000.
        if (ipv6) {
            // destination, prefix length, ..., interface last
            if (columns.size() >= 10 && columns[0] == QByteArray(32, '0') && columns[1] == "00")
                names.push_back(QString::fromLatin1(columns.last()));
        } else {
            // interface, destination, gateway, flags, ..., mask at column 7
            if (columns.size() >= 8 && columns[1] == "00000000" && columns[7] == "00000000")
                names.push_back(QString::fromLatin1(columns[0]));
        }
    }
    return names;
}

// Finds the interface that holds the socket's local address by comparing it with every address
// getifaddrs lists, taking the first match. The result is empty when the socket has no address,
// the listing fails, or nothing matches.
QString interfaceOfLocalAddress(int descriptor) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return {};
    const QHostAddress address(reinterpret_cast<const sockaddr*>(&local));
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QString name;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && QHostAddress(entry->ifa_addr).isEqual(address)) {
            name = QString::fromLocal8Bit(entry->ifa_name);
            break;
        }
    }
    ::freeifaddrs(list);
    return name;
}

// One outbound TCP attempt through a named interface. The host lookup starts in the constructor,
// and resolved then creates, binds and connects the socket. The handler is told at most one state,
// ready or failed, and is cleared once it has been told.
class LinuxDirectConnection final : public QObject, public DirectConnection {
public:
    LinuxDirectConnection(const QString& host, quint16 port, NetworkInterface through,
                          DirectNetwork::StateHandler handler)
        : port_(port), through_(std::move(through)), handler_(std::move(handler)) {
        // The lookup id is kept so that close can abort a lookup still running. It is reset to -1
        // before resolved runs, because the lookup is finished by then.
        lookup_ = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
            lookup_ = -1;
            resolved(info);
        });
    }

    // Aborts a pending lookup and releases the notifier and the socket.
    ~LinuxDirectConnection() override { close(); }

    // Nothing is reported until the connection is ready. When SO_BINDTODEVICE took effect, the
    // path is the requested interface. Otherwise the local address decides, and an interface other
    // than the requested one is reported with type other.
    std::optional<NetworkPath> currentPath() const override {
        if (!ready_)
            return std::nullopt;
        if (bound_)
            return NetworkPath{{through_}, {through_.type}};
        // Unbound: the interface owning our local address is where the connection leaves.
        const QString name = interfaceOfLocalAddress(descriptor_);
        if (name == through_.name)
            return NetworkPath{{through_}, {through_.type}};
        return NetworkPath{{NetworkInterface{name, InterfaceType::other}}, {InterfaceType::other}};
    }

    void cancel() override {
        // With the handler cleared first, no state is reported after cancel.
        handler_ = nullptr;
        close();
    }

private:
    void resolved(const QHostInfo& info) {
        // Only the first resolved address is tried, and its family chooses the socket family.
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return report(ConnectionState::failed);
        const QHostAddress address = info.addresses().first();
        const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        // The socket is nonblocking, so connect returns at once with EINPROGRESS instead of
        // blocking the event loop.
        descriptor_ =
            ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (descriptor_ < 0)
            return report(ConnectionState::failed);
        const QByteArray device = through_.name.toLocal8Bit();
        // Binding to a device can be refused with EPERM. The socket then connects unbound, and
        // currentPath later checks where it really leaves. Any other error fails the attempt.
        if (::setsockopt(descriptor_, SOL_SOCKET, SO_BINDTODEVICE, device.constData(),
                         socklen_t(device.size())) == 0) {
            bound_ = true;
        } else if (errno != EPERM) {
            // No such interface any more, or a name the kernel does not take.
            return report(ConnectionState::failed);
        }
        sockaddr_storage peer{};
        socklen_t length = 0;
        if (ipv6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port_);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::copy(std::begin(bytes.c), std::end(bytes.c), v6->sin6_addr.s6_addr);
            // A link-local IPv6 peer needs its scope as an interface index. An empty or unknown
            // scope name gives 0.
            v6->sin6_scope_id = if_nametoindex(address.scopeId().toLocal8Bit().constData());
            length = sizeof(sockaddr_in6);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port_);
            v4->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof(sockaddr_in);
        }
        // An immediate success is reported on the next event-loop turn instead of from inside
        // resolved.
        if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&peer), length) == 0)
            return reportLater(ConnectionState::ready);
        if (errno != EINPROGRESS)
            return report(ConnectionState::failed);
        // Writability means the nonblocking connect has finished; SO_ERROR then tells success from
        // failure.
        writable_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Write);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, this, [this] {
            // The notifier is disabled at once, so it does not fire again while the socket stays
            // writable.
            writable_->setEnabled(false);
            int error = 0;
            socklen_t size = sizeof error;
            const bool ok =
                ::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            report(ok ? ConnectionState::ready : ConnectionState::failed);
        });
    }

    void reportLater(ConnectionState state) {
        // Queued with this object as context, so the report is dropped if the connection is
        // destroyed first.
        QTimer::singleShot(0, this, [this, state] { report(state); });
    }

    void report(ConnectionState state) {
        // ready_ follows the latest state even after the handler is cleared, which keeps
        // currentPath current.
        ready_ = state == ConnectionState::ready;
        // Told once; the handler may drop this object.
        if (auto handler = std::exchange(handler_, nullptr))
            handler(state);
    }

    // Each resource is set back to its empty marker after release, so close can run again, as it
    // does when cancel is followed by the destructor.
    void close() {
        if (lookup_ >= 0) {
            QHostInfo::abortHostLookup(lookup_);
            lookup_ = -1;
        }
        writable_.reset();
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

    quint16 port_;
    NetworkInterface through_;
    DirectNetwork::StateHandler handler_;
    // Id of the pending host lookup, -1 when there is none.
    int lookup_ = -1;
    // The socket, -1 before it is created and after close.
    int descriptor_ = -1;
    // Set only when SO_BINDTODEVICE succeeded.
    bool bound_ = false;
    bool ready_ = false;
    std::unique_ptr<QSocketNotifier> writable_;
};

} // namespace

LinuxDirectNetwork::LinuxDirectNetwork(LinuxDirectNetworkOptions options)
    : options_(std::move(options)) {}

// An interface counts only when its state is up, or unknown with carrier 1; otherwise it is
// skipped. The checks run in a fixed order, and the order matters. A wifi interface also has type
// 1, so it must be tested for its wireless folders before the Ethernet check.
std::optional<InterfaceType> LinuxDirectNetwork::classify(const QString& folder) {
    const QByteArray state = readSmallFile(folder + QStringLiteral("/operstate"));
    const bool carrier = readSmallFile(folder + QStringLiteral("/carrier")) == "1";
    if (state != "up" && !(state == "unknown" && carrier))
        return std::nullopt;
    const int type = readSmallFile(folder + QStringLiteral("/type")).toInt();
    if (type == loopbackType)
        return InterfaceType::loopback;
    // Virtual devices (tunnels, bridges, veth, VLANs, bonds) have no hardware behind them.
    if (!QFileInfo::exists(folder + QStringLiteral("/device")))
        return InterfaceType::other;
    if (QFileInfo::exists(folder + QStringLiteral("/wireless")) ||
        QFileInfo::exists(folder + QStringLiteral("/phy80211")))
        return InterfaceType::wifi;
    if (ueventValue(folder, "DEVTYPE") == "wwan" || type == rawIpType || type == noHeaderType)
        return InterfaceType::cellular;
    if (type == etherType)
        return InterfaceType::wiredEthernet;
    return InterfaceType::other;
}

NetworkPath LinuxDirectNetwork::readPath() const {
    // A path supplied in the options replaces the kernel reading entirely.
    if (options_.path)
        return options_.path();
    NetworkPath path;
    const QDir root(options_.interfaceRoot);
    std::vector<std::pair<int, NetworkInterface>> found;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString folder = root.filePath(name);
        if (const auto type = classify(folder)) {
            const int index = readSmallFile(folder + QStringLiteral("/ifindex")).toInt();
            found.push_back({index, NetworkInterface{name, *type}});
        }
    }
    // Sorted by kernel index, so an interface with ifindex 1 comes before one with 2 whatever the
    // folder order. An unreadable index reads as 0 and sorts first.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : found)
        path.interfaces.push_back(std::move(entry.second));
    auto routes = defaultRouteInterfaces(options_.ipv4Routes, false);
    for (QString& name : defaultRouteInterfaces(options_.ipv6Routes, true))
        routes.push_back(std::move(name));
    // Each type is added once, in route order with IPv4 first. For example, default routes through
    // two Ethernet interfaces give a single wiredEthernet entry. A route through an interface that
    // classify skipped adds nothing.
    for (const QString& name : routes) {
        for (const NetworkInterface& candidate : path.interfaces) {
            if (candidate.name == name && !path.usesInterfaceType(candidate.type))
                path.usedTypes.push_back(candidate.type);
        }
    }
    return path;
}

std::unique_ptr<QObject> LinuxDirectNetwork::monitorPath(std::function<void(NetworkPath)> update) {
    // The kernel's view is read when asked; one update serves a measurement that lasts
    // seconds at most.
    auto context = std::make_unique<QObject>();
    // Destroying the returned context before the event loop turns cancels the update.
    QTimer::singleShot(0, context.get(),
                       [this, update = std::move(update)] { update(readPath()); });
    return context;
}

std::unique_ptr<DirectConnection> LinuxDirectNetwork::connect(const QString& host, quint16 port,
                                                              const NetworkInterface& through,
                                                              StateHandler handler) {
    // The connection begins resolving at once, and the handler hears the outcome later.
    return std::make_unique<LinuxDirectConnection>(host, port, through, std::move(handler));
}

} // namespace lumivane::platform
