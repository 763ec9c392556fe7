/*
 * Measures how long a TCP connection to a host and port takes over a physical interface and
 * answers as JSON. A shared Measurement arms a deadline, picks an interface from the first path
 * update, connects over it and checks the ready connection's path. Whichever of deadline, missing
 * interface, failed state or ready comes first calls finish, which answers once and stops the
 * rest.
 */
#include "direct_latency.h"

#include "common/async.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

namespace lumivane {
namespace {

using platform::ConnectionState;
using platform::InterfaceType;
using platform::NetworkInterface;
using platform::NetworkPath;

Json notDirect() {
    return Json{{"direct", false}};
}

bool physical(InterfaceType type) {
    return type == InterfaceType::wifi || type == InterfaceType::wiredEthernet ||
           type == InterfaceType::cellular;
}

// The interface to measure over: the first physical one whose kind carries traffic now, else
// the first physical one.
std::optional<NetworkInterface> chooseInterface(const NetworkPath& path) {
    // Holds the first physical candidate as a fallback. For example, Wi-Fi listed before a wired
    // interface that the path uses yields the wired one; if the path uses neither, it yields
    // Wi-Fi.
    std::optional<NetworkInterface> first;
    for (const NetworkInterface& candidate : path.interfaces) {
        if (!physical(candidate.type))
            continue;
        if (path.usesInterfaceType(candidate.type))
            return candidate;
        if (!first)
            first = candidate;
    }
    return first;
}

// One measurement. Everything it starts is stopped by the first finish; a late deadline,
// path update or connection state finds `finished` set and does nothing.
struct Measurement : std::enable_shared_from_this<Measurement> {
    platform::DirectNetwork* network = nullptr;
    QString host;
    quint16 port = 0;
    std::function<void(Json)> completion;
    bool finished = false;
    bool started = false;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::unique_ptr<QObject> monitor;
    std::unique_ptr<platform::DirectConnection> connection;
    NetworkInterface chosen;
    QElapsedTimer clock;

    void start(std::chrono::milliseconds deadline) {
        const auto self = shared_from_this();
        // The timer and monitor callbacks hold `self`, which keeps the measurement alive until
        // finish releases them. The timer is tied to `context`, so once that object is destroyed
        // the timer no longer fires.
        QTimer::singleShot(deadline, context.get(), [self] { self->finish(notDirect()); });
        monitor = network->monitorPath([self](NetworkPath path) { self->pathUpdate(path); });
    }

    void pathUpdate(const NetworkPath& path) {
        if (finished || started)
            return;
        const auto choice = chooseInterface(path);
        if (!choice)
            return finish(notDirect());
        started = true;
        chosen = *choice;
        const auto self = shared_from_this();
        clock.start();
        connection = network->connect(host, port, chosen,
                                      [self](ConnectionState state) { self->stateChanged(state); });
    }

    void stateChanged(ConnectionState state) {
        if (finished)
            return;
        if (state != ConnectionState::ready)
            return finish(notDirect());
        const qint64 elapsed = clock.nsecsElapsed();
        // A ready connection counts as direct only when its current path still uses the chosen
        // interface's kind and involves no other or loopback interface; otherwise it reports not
        // direct.
        const auto path = connection ? connection->currentPath() : std::nullopt;
        if (!path || !path->usesInterfaceType(chosen.type) ||
            path->usesInterfaceType(InterfaceType::other) ||
            path->usesInterfaceType(InterfaceType::loopback))
            return finish(notDirect());
        // Integer division truncates: 42,700,000 ns since connect was called is reported as 42
        // milliseconds.
        finish(Json{{"direct", true}, {"milliseconds", elapsed / 1000000}});
    }

    void finish(Json reply) {
        if (finished)
            return;
        finished = true;
        if (connection)
            connection->cancel();
        // This may run inside the monitor's, the connection's or the timer's own callback:
        // release them once that callback has returned.
        std::shared_ptr<QObject> oldMonitor = std::move(monitor);
        std::shared_ptr<platform::DirectConnection> oldConnection = std::move(connection);
        std::shared_ptr<QObject> oldContext = std::move(context);
        // The empty queued lambda owns the last references, so the monitor, connection and context
        // are destroyed on the next pass of the event loop.
        QTimer::singleShot(0, [oldMonitor, oldConnection, oldContext] {});
        if (auto done = std::exchange(completion, nullptr))
            done(std::move(reply));
    }
};

// Accepts only an object with a string host of 1 to hostLimit bytes and an integer port from 1 to
// 65535. Anything else yields nothing, and measure then answers not direct at once.
std::optional<std::pair<QString, quint16>> readArguments(const Json& arguments) {
    if (!arguments.is_object())
        return std::nullopt;
    const auto host = arguments.find("host");
    const auto port = arguments.find("port");
    if (host == arguments.end() || !host->is_string() || port == arguments.end() ||
        !port->is_number_integer())
        return std::nullopt;
    const auto& text = host->get_ref<const std::string&>();
    if (text.empty() || text.size() > std::size_t(DirectLatency::hostLimit))
        return std::nullopt;
    const auto number = port->get<std::int64_t>();
    if (number < 1 || number > 65535)
        return std::nullopt;
    return std::pair{QString::fromStdString(text), quint16(number)};
}

} // namespace

DirectLatency::DirectLatency(platform::DirectNetwork& network, Limits limits)
    : network_(&network), limits_(limits) {}

void DirectLatency::measure(Json arguments, std::function<void(Json)> completion) const {
    const auto target = readArguments(arguments);
    if (!target)
        return completion(notDirect());
    auto measurement = std::make_shared<Measurement>();
    measurement->network = network_;
    measurement->host = target->first;
    measurement->port = target->second;
    measurement->completion = std::move(completion);
    // After measure returns, only the callbacks that start registers keep the measurement alive.
    measurement->start(limits_.deadline);
}

QCoro::Task<Json> DirectLatency::measure(Json arguments) const {
    Completer<Json> answer;
    measure(std::move(arguments), [answer](Json reply) mutable { answer.complete(reply); });
    co_return co_await answer;
}

} // namespace lumivane
