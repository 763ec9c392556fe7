#pragma once

#include "common/extension_frames.h"
#include "common/json.h"

#include <QObject>

#include <cstdint>
#include <string>

class QLocalSocket;

namespace lumivane::extension {

// A message the host should never send: a field of the wrong kind, or nesting deeper than any
// frame may hold. Thrown while handling a frame, it ends the process as a broken peer.
struct BadMessage {};

// An extension's end of the host's socket: frames out, and frames in read and checked one by
// one. A host that breaks the protocol (broken framing, a field of the wrong type) is a broken
// peer: nothing more is read from it and the process ends with status 2.
class HostChannel : public QObject {
public:
    HostChannel(QLocalSocket& socket, const char* logName);

protected:
    virtual void handle(frames::HostFrame& frame) = 0;
    // Ends the process with `status` for a broken peer.
    virtual void endBroken(int status) = 0;
    // Whether the process is ending, so no further frame is read.
    virtual bool ending() const { return false; }

    void send(const Json& frame);
    void reportStatus(const char* status);
    void reply(std::int64_t id, const Json& answer);
    // Tells the host why the tunnel ends, and waits a moment for it to be written.
    void sendDisconnectError(const std::string& message);
    void brokenPeer(const char* what);
    QLocalSocket& socket() const { return socket_; }
    const char* logName() const { return logName_; }

private:
    void read();

    QLocalSocket& socket_;
    const char* logName_;
    frames::FrameReader reader_;
    bool broken_ = false;
};

} // namespace lumivane::extension
