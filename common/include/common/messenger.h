#pragma once

#include "common/message_codec.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lumivane {

class Messenger;

// One side of a messenger: it sends binary messages on named channels to the other side and
// serves the channels the other side sends on. Nothing is delivered synchronously: messages and
// replies both travel through the event loop of the thread this endpoint lives on, exactly as
// they would between two processes.
class MessengerEndpoint : public QObject {
    Q_OBJECT

public:
    using Bytes = message_codec::Bytes;
    // A reply: the bytes, or nothing when the other side has no handler for the channel.
    using Reply = std::function<void(std::optional<Bytes>)>;
    // May be called from any thread, at most once counts; a reply never given is sent as
    // "nothing" when the last copy of it is dropped.
    using Handler = std::function<void(Bytes message, Reply reply)>;

    void send(const QString& channel, Bytes message, Reply onReply);
    void setMessageHandler(const QString& channel, Handler handler);
    bool hasMessageHandler(const QString& channel) const { return handlers_.contains(channel); }

private:
    friend class Messenger;
    explicit MessengerEndpoint(QObject* parent) : QObject(parent) {}
    void deliver(const QString& channel, Bytes message, Reply reply);

    MessengerEndpoint* peer_ = nullptr;
    QHash<QString, Handler> handlers_;
};

// The two connected endpoints: the UI library speaks through `app()`, the host through `host()`.
class Messenger : public QObject {
    Q_OBJECT

public:
    explicit Messenger(QObject* parent = nullptr);

    MessengerEndpoint& app() { return *app_; }
    MessengerEndpoint& host() { return *host_; }

private:
    MessengerEndpoint* app_;
    MessengerEndpoint* host_;
};

} // namespace lumivane
