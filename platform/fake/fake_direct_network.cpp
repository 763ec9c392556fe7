/*
 * Test double for direct connections: connect records each attempt in a shared Attempt, and settle
 * drives the newest attempt. FakeConnection holds the same Attempt, so cancel, whether called
 * directly or from its destructor, clears the handler and settle then calls nothing. monitorPath
 * reports the stored path once, on the next event-loop turn, tied to the returned QObject.
 */
#include "platform/fake/fake_direct_network.h"

#include <QTimer>

#include <utility>

namespace lumivane::platform {
namespace {

class FakeConnection final : public DirectConnection {
public:
    explicit FakeConnection(std::shared_ptr<FakeDirectNetwork::Attempt> attempt)
        : attempt_(std::move(attempt)) {}
    ~FakeConnection() override { cancel(); }

    std::optional<NetworkPath> currentPath() const override {
        if (attempt_->pathWhenReady)
            return attempt_->pathWhenReady;
        // Without a scripted path, the path is just the interface the attempt was asked to go
        // through.
        return NetworkPath{{attempt_->through}, {attempt_->through.type}};
    }
    void cancel() override {
        attempt_->cancelled = true;
        attempt_->handler = nullptr;
    }

private:
    std::shared_ptr<FakeDirectNetwork::Attempt> attempt_;
};

} // namespace

std::unique_ptr<QObject> FakeDirectNetwork::monitorPath(std::function<void(NetworkPath)> update) {
    auto context = std::make_unique<QObject>();
    // The returned object is the timer's context, so destroying it before the loop runs drops the
    // update.
    QTimer::singleShot(0, context.get(), [this, update = std::move(update)] { update(path); });
    return context;
}

std::unique_ptr<DirectConnection> FakeDirectNetwork::connect(const QString& host, quint16 port,
                                                             const NetworkInterface& through,
                                                             StateHandler handler) {
    auto attempt = std::make_shared<Attempt>();
    attempt->host = host;
    attempt->port = port;
    attempt->through = through;
    attempt->handler = std::move(handler);
    attempts_.push_back(attempt);
    return std::make_unique<FakeConnection>(std::move(attempt));
}

void FakeDirectNetwork::settle(ConnectionState state, std::optional<NetworkPath> pathWhenReady) {
    if (attempts_.empty())
        return;
    // Only the most recent attempt is settled; earlier ones are left as they are.
    const auto attempt = attempts_.back();
    attempt->pathWhenReady = std::move(pathWhenReady);
    // The handler is copied first, so the attempt's stored handler can be cancelled while the copy
    // is still running.
    if (auto handler = attempt->handler)
        handler(state);
}

} // namespace lumivane::platform
