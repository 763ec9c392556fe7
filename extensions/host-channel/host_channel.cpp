/*
 * Base class for an extension's end of the host socket. Each readyRead appends the incoming bytes
 * to a frame reader, and each complete frame is checked and passed to the subclass's handle. The
 * first protocol fault marks the peer broken, writes a line to stderr and asks the subclass to end
 * with status 2. Outgoing frames are encoded and flushed at once.
 */
#include "host_channel.h"

#include <QLocalSocket>

#include <iostream>

namespace lumivane::extension {
namespace {

constexpr int brokenPeerStatus = 2;

} // namespace

HostChannel::HostChannel(QLocalSocket& socket, const char* logName)
    : socket_(socket), logName_(logName) {
    QObject::connect(&socket_, &QLocalSocket::readyRead, this, [this] { read(); });
}

void HostChannel::send(const Json& frame) {
    socket_.write(frames::encode(frame));
    // Flushing pushes the frame out now instead of on the next event loop pass.
    socket_.flush();
}

void HostChannel::reportStatus(const char* status) {
    send(Json{{"type", "status"}, {"status", status}});
}

void HostChannel::reply(std::int64_t id, const Json& answer) {
    // The answer travels as JSON text in "data", not as a nested object.
    send(Json{{"type", "reply"}, {"id", id}, {"data", answer.dump()}});
}

void HostChannel::sendDisconnectError(const std::string& message) {
    send(Json{{"type", "disconnectError"}, {"message", message}});
    // Waits at most 1000 ms, and the result is ignored.
    socket_.waitForBytesWritten(1000);
}

void HostChannel::read() {
    // After a fault or once ending, arriving bytes are left unread.
    if (broken_ || ending())
        return;
    reader_.append(socket_.readAll());
    while (auto frame = reader_.next()) {
        auto read = frames::readHostFrame(std::move(*frame));
        if (!read) {
            brokenPeer("a frame field of the wrong type");
            return;
        }
        try {
            handle(*read);
        } catch (const BadMessage&) {
            brokenPeer("a message it cannot read");
            return;
        }
        // A handler may end the process; any frames still buffered are then dropped.
        if (broken_ || ending())
            return;
    }
    // Checked only after the complete frames are drained, so frames before the bad bytes are still
    // handled.
    if (reader_.broken())
        brokenPeer("broken framing");
}

void HostChannel::brokenPeer(const char* what) {
    // Set before endBroken so that a later read returns at once.
    broken_ = true;
    std::cerr << logName_ << ": the host sent " << what << "\n";
    endBroken(brokenPeerStatus);
}

} // namespace lumivane::extension
