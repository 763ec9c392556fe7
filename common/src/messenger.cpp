/*
 * Links two MessengerEndpoint objects owned by one Messenger. Each can send byte messages on named
 * channels to the other and gets at most one reply per message. send posts the delivery to the
 * peer's thread with a queued call. deliver runs the channel's handler there, and the handler's
 * answer is posted back to the sender's thread through ReplyOnce.
 */
#include "common/messenger.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace lumivane {
namespace {

// Guards one reply: the first answer wins, later ones are dropped, and a reply that is never
// given becomes "nothing" so the caller is not left waiting.
class ReplyOnce {
public:
    ReplyOnce(QPointer<MessengerEndpoint> sender, MessengerEndpoint::Reply onReply)
        : sender_(std::move(sender)), onReply_(std::move(onReply)) {}

    // When the last copy of the reply callback is dropped unanswered, for example because the
    // handler ignored it or the peer was gone, the sender still gets std::nullopt.
    ~ReplyOnce() { answer(std::nullopt); }

    void answer(std::optional<MessengerEndpoint::Bytes> bytes) {
        // The exchange lets only the first answer through, even across threads. If the sender has
        // been destroyed, nothing is posted.
        if (done_.exchange(true) || !sender_)
            return;
        QMetaObject::invokeMethod(
            sender_.data(),
            [onReply = std::move(onReply_), bytes = std::move(bytes)]() { onReply(bytes); },
            Qt::QueuedConnection);
    }

private:
    std::atomic<bool> done_{false};
    QPointer<MessengerEndpoint> sender_;
    MessengerEndpoint::Reply onReply_;
};

} // namespace

void MessengerEndpoint::send(const QString& channel, Bytes message, Reply onReply) {
    auto once = std::make_shared<ReplyOnce>(QPointer<MessengerEndpoint>(this), std::move(onReply));
    Reply reply = [once](std::optional<Bytes> bytes) { once->answer(std::move(bytes)); };
    QPointer<MessengerEndpoint> peer(peer_);
    QMetaObject::invokeMethod(
        peer_,
        [peer, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            // If the peer was destroyed before this runs, the reply is dropped unused here, and
            // ReplyOnce's destructor answers with nothing.
            if (peer)
                peer->deliver(channel, std::move(message), std::move(reply));
        },
        Qt::QueuedConnection);
}

void MessengerEndpoint::setMessageHandler(const QString& channel, Handler handler) {
    if (handler)
        handlers_.insert(channel, std::move(handler));
    else
        handlers_.remove(channel);
}

void MessengerEndpoint::deliver(const QString& channel, Bytes message, Reply reply) {
    const auto it = handlers_.constFind(channel);
    if (it == handlers_.constEnd()) {
        reply(std::nullopt);
        return;
    }
    // Copy: the handler may replace itself while it runs.
    const Handler handler = it.value();
    handler(std::move(message), std::move(reply));
}

Messenger::Messenger(QObject* parent)
    : QObject(parent), app_(new MessengerEndpoint(this)), host_(new MessengerEndpoint(this)) {
    app_->peer_ = host_;
    host_->peer_ = app_;
}

} // namespace lumivane
