#pragma once

#include "common/extension_frames.h"
#include "common/json.h"
#include "direct_request.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLocalSocket;

namespace lumivane::standin {

// A message the host should never send: a field of the wrong kind, or nesting deeper than any
// frame may hold. Thrown from `message`, it ends the stand-in as a broken peer.
struct BadMessage {};

// The host's side of a stand-in extension: frames in and out, and the knobs every stand-in
// reads from the environment under its own prefix ("LUMIVANE_STANDIN_"): SILENT (answer no
// message), STOP_DELAY_MS (time from "stop" to the end, default 0), CONNECT_DELAY_MS (from
// "connecting" to "connected", default 200), CRASH_AFTER_MS (abort this long after connecting),
// PIDFILE. A host that breaks the contract ends the process with status 2.
class StandInChannel : public QObject {
public:
    StandInChannel(QLocalSocket& socket, std::string knobPrefix, const char* logName,
                   DirectRequestSettings requestSettings);

    // The knob `name` under this stand-in's prefix; none when unset.
    std::optional<QByteArray> knob(const char* name) const;

protected:
    virtual void start(const Json& providerConfiguration) = 0;
    virtual void message(std::int64_t id, const std::string& data) = 0;

    void send(const Json& frame);
    void reportStatus(const char* status);
    void reply(std::int64_t id, const Json& answer);
    // Ends the process with `why` sent to the host as the user's sentence.
    void refuse(const std::string& why);
    // Reports "connecting", then "connected" after the knob's delay, `connected` first.
    void connectLater(std::function<void()> connected);
    // Performs a control request itself, with `httpMethod` in place of the message's name.
    void performControlRequest(std::int64_t id, const Json& message, const std::string& httpMethod);

private:
    void read();
    void brokenPeer(const char* what);
    void handle(frames::HostFrame& frame);

    QLocalSocket& socket_;
    std::string knobPrefix_;
    const char* logName_;
    frames::FrameReader reader_;
    bool broken_ = false;
    DirectRequest requests_;
};

// The value of an environment variable; none when unset.
std::optional<QByteArray> environmentKnob(const char* name);

// Adopts the socket the host passes; false, said on stderr, when started without one.
bool adoptHostSocket(QLocalSocket& socket, const char* logName);

// Writes this process's id to the file the knob `variable` names, when set.
void writePidFile(const char* variable);

} // namespace lumivane::standin
