#include "services/server_latency.h"

#include "common/log.h"

#include <QTimer>

#include <limits>
#include <utility>

namespace lumivane {
namespace {

// {"host", "port"} of the server's first "vnext" entry, or none when it has no usable address.
std::optional<Json> probeArguments(const Node& node) {
    Json outbound;
    try {
        outbound = node.outbound();
    } catch (...) {
        logSwallowed(logChannel(), "building the outbound to measure", std::current_exception());
        return std::nullopt;
    }
    if (!outbound.is_object())
        return std::nullopt;
    const auto settings = outbound.find("settings");
    if (settings == outbound.end() || !settings->is_object())
        return std::nullopt;
    const auto vnext = settings->find("vnext");
    if (vnext == settings->end() || !vnext->is_array() || vnext->empty() ||
        !vnext->front().is_object())
        return std::nullopt;
    const Json& first = vnext->front();
    const auto address = first.find("address");
    const auto port = first.find("port");
    if (address == first.end() || !address->is_string() ||
        address->get_ref<const std::string&>().empty() || port == first.end() ||
        !port->is_number_integer())
        return std::nullopt;
    const auto number = port->get<std::int64_t>();
    if (number < 1 || number > 65535)
        return std::nullopt;
    Json arguments = Json::object();
    arguments["host"] = *address;
    arguments["port"] = number;
    return arguments;
}

std::optional<std::int64_t> millisecondsOf(const Json& reply) {
    if (!reply.is_object())
        return std::nullopt;
    const auto direct = reply.find("direct");
    if (direct == reply.end() || !direct->is_boolean() || !direct->get<bool>())
        return std::nullopt;
    const auto milliseconds = reply.find("milliseconds");
    if (milliseconds == reply.end() || !milliseconds->is_number_integer())
        return std::nullopt;
    const auto value = milliseconds->get<std::int64_t>();
    if (value < 0)
        return std::nullopt;
    return value;
}

// Asks the host and settles `outcome` with its answer, unless a time limit or a cancel settled
// it first. Holds nothing of the ServerLatency, which may be gone when the reply comes.
QCoro::Task<void> attempt(ServerLatency::Probe probe, Json arguments,
                          Completer<std::optional<std::int64_t>> outcome) {
    std::optional<std::int64_t> value;
    try {
        auto reply = probe(std::move(arguments));
        const Json answer = co_await std::move(reply);
        value = millisecondsOf(answer);
    } catch (...) {
        // An error reply or a channel failure: no direct time.
        logSwallowed(logChannel(), "measuring latency", std::current_exception());
    }
    outcome.complete(value);
}

Completer<> completed() {
    Completer<> done;
    done.complete();
    return done;
}

} // namespace

ServerLatency::ServerLatency(Probe probe, Limits limits, QObject* parent)
    : QObject(parent), probe_(std::move(probe)), limits_(limits) {}

ServerLatency::~ServerLatency() {
    // Suspended measurements refer to this object; settle them while it still exists.
    dispose();
}

ServerLatency::Key ServerLatency::keyOf(const Node& node) {
    // The saved form is the link, the name and any stored outbound. Asked for every list row at
    // every poll, so the link and name are joined as they are (each behind its length, so no two
    // nodes share a key) and only a stored outbound is written out.
    const auto& uri = node.uri();
    const auto& name = node.name();
    Key key;
    key.reserve(uri.size() + name.size() + 2 * std::numeric_limits<std::size_t>::digits10 + 4);
    key += std::to_string(uri.size());
    key += ':';
    key += uri;
    key += std::to_string(name.size());
    key += ':';
    key += name;
    if (const auto& outbound = node.storedOutbound())
        key += outbound->dump();
    return key;
}

QCoro::Task<void> ServerLatency::measure(const Node& node) {
    if (disposed_)
        return completed().task();
    const Key key = keyOf(node);
    if (const auto found = pending_.find(key); found != pending_.end())
        return found->second.task();
    Completer<> done;
    pending_.emplace(key, done);
    queue_.push_back(node);
    notify();
    drain();
    return done.task();
}

QCoro::Task<void> ServerLatency::measureAll(std::vector<Node> nodes) {
    std::set<Key> seen;
    std::vector<QCoro::Task<void>> waits;
    for (const Node& node : nodes)
        if (seen.insert(keyOf(node)).second)
            waits.push_back(measure(node));
    for (auto& wait : waits)
        co_await std::move(wait);
}

bool ServerLatency::measuring(const Node& node) const {
    return pending_.contains(keyOf(node));
}

std::optional<LatencyResult> ServerLatency::result(const Node& node) const {
    const auto found = results_.find(keyOf(node));
    if (found == results_.end())
        return std::nullopt;
    return found->second;
}

void ServerLatency::retain(const std::vector<Subscription>& subscriptions) {
    // With nothing measured, running or waiting there is nothing to drop, and whatever is
    // measured next comes from this list (a later change of it comes here again). Thousands of
    // keys are not built for nothing: the list is restored at every start.
    if (results_.empty() && pending_.empty() && cancels_.empty() && queue_.empty()) {
        retained_.reset();
        return;
    }
    std::size_t count = 0;
    for (const Subscription& subscription : subscriptions)
        count += subscription.nodes().size();
    std::unordered_set<Key> keep;
    keep.reserve(count);
    for (const Subscription& subscription : subscriptions)
        for (const Node& node : subscription.nodes())
            keep.insert(keyOf(node));
    retained_ = std::move(keep);
    const auto& kept = *retained_;
    std::erase_if(results_, [&](const auto& entry) { return !kept.contains(entry.first); });
    // Settling an outcome resumes its measurement at once, which edits `cancels_` (never
    // `retained_`).
    std::vector<Outcome> stopped;
    for (const auto& [key, outcome] : cancels_)
        if (!kept.contains(key))
            stopped.push_back(outcome);
    for (auto& outcome : stopped)
        outcome.complete(std::nullopt);
}

void ServerLatency::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    queue_.clear();
    std::vector<Outcome> stopped;
    for (const auto& entry : cancels_)
        stopped.push_back(entry.second);
    for (auto& outcome : stopped)
        outcome.complete(std::nullopt);
    auto waiting = std::exchange(pending_, {});
    for (auto& entry : waiting)
        entry.second.complete();
    listener_ = nullptr;
}

void ServerLatency::drain() {
    while (!disposed_ && running_ < limits_.parallel && !queue_.empty()) {
        Node node = std::move(queue_.front());
        queue_.pop_front();
        const Key key = keyOf(node);
        if (retained_ && !retained_->contains(key)) {
            if (auto found = pending_.find(key); found != pending_.end()) {
                Completer<> done = found->second;
                pending_.erase(found);
                done.complete();
            }
            continue;
        }
        ++running_;
        run(std::move(node));
    }
}

QCoro::Task<void> ServerLatency::run(Node node) {
    const Key key = keyOf(node);
    Outcome outcome;
    cancels_.insert_or_assign(key, outcome);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [outcome]() mutable { outcome.complete(std::nullopt); });
    timer->start(limits_.perServer);
    if (auto arguments = probeArguments(node))
        attempt(probe_, std::move(*arguments), outcome);
    else
        outcome.complete(std::nullopt);

    const std::optional<std::int64_t> value = co_await outcome;

    timer->stop();
    timer->deleteLater();
    cancels_.erase(key);
    if (!disposed_ && (!retained_ || retained_->contains(key)))
        results_.insert_or_assign(key, LatencyResult{value});
    if (auto found = pending_.find(key); found != pending_.end()) {
        Completer<> done = found->second;
        pending_.erase(found);
        done.complete();
    }
    --running_;
    if (!disposed_) {
        notify();
        drain();
    }
}

void ServerLatency::notify() {
    if (listener_)
        listener_();
}

} // namespace lumivane
