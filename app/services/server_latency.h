#pragma once

#include "common/async.h"
#include "common/json.h"
#include "domain/node.h"
#include "domain/subscription.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace lumivane {

// One finished measurement; no milliseconds when the server could not be reached directly
// (the host found no direct way, the server has no usable address, or time ran out).
struct LatencyResult {
    std::optional<std::int64_t> milliseconds;

    bool operator==(const LatencyResult&) const = default;
};

struct ServerLatencyLimits {
    std::chrono::milliseconds perServer{std::chrono::seconds(4)};
    int parallel = 4;
};

// Direct connection times of servers, measured by the host ("measureLatency") a few at a
// time. Servers are told apart by their whole saved form, so two copies of the same server
// share one measurement and a server whose link changed starts without a result.
class ServerLatency final : public QObject {
public:
    // Sends "measureLatency" with {"host", "port"} and returns the host's reply.
    using Probe = std::function<QCoro::Task<Json>(Json arguments)>;

    using Limits = ServerLatencyLimits;

    explicit ServerLatency(Probe probe, Limits limits = {}, QObject* parent = nullptr);
    ~ServerLatency() override;

    // Completes when this server's measurement has ended. A server already queued or being
    // measured is not measured twice: the caller shares the running measurement.
    QCoro::Task<void> measure(const Node& node);
    // Measures every distinct server of `nodes` and completes when all have ended.
    QCoro::Task<void> measureAll(std::vector<Node> nodes);

    bool measuring(const Node& node) const;
    std::optional<LatencyResult> result(const Node& node) const;
    // Keeps results only for the servers of these subscriptions and stops measuring the others.
    void retain(const std::vector<Subscription>& subscriptions);
    // Stops everything and completes every waiting caller; nothing runs afterwards.
    void dispose();

    // Told after every queued request and every finished measurement.
    void setListener(std::function<void()> listener) { listener_ = std::move(listener); }

    // Measurements now talking to the host.
    int running() const { return running_; }

private:
    using Key = std::string;
    using Outcome = Completer<std::optional<std::int64_t>>;

    static Key keyOf(const Node& node);
    void drain();
    QCoro::Task<void> run(Node node);
    void notify();

    Probe probe_;
    Limits limits_;
    std::map<Key, LatencyResult> results_;
    std::map<Key, Completer<>> pending_;
    std::map<Key, Outcome> cancels_;
    std::deque<Node> queue_;
    // Thousands of long keys after each change of the list: hashed, not compared along their
    // shared beginnings.
    std::optional<std::unordered_set<Key>> retained_;
    int running_ = 0;
    bool disposed_ = false;
    std::function<void()> listener_;
};

} // namespace lumivane
