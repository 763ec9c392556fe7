#pragma once

#include "common/json.h"
#include "direct_request.h"
#include "host_channel.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLocalSocket;

namespace lumivane::standin {

// Thrown from `message`, it ends the stand-in as a broken peer.
using BadMessage = extension::BadMessage;

// The host's side of a stand-in extension: frames in and out, and the knobs every stand-in
// reads from the environment under its own prefix ("LUMIVANE_STANDIN_"): SILENT (answer no
// message), STOP_DELAY_MS (time from "stop" to the end, default 0), CONNECT_DELAY_MS (from
// "connecting" to "connected", default 200), CRASH_AFTER_MS (abort this long after connecting),
// PIDFILE. A host that breaks the contract ends the process with status 2.
class StandInChannel : public extension::HostChannel {
public:
    StandInChannel(QLocalSocket& socket, std::string knobPrefix, const char* logName,
                   DirectRequestSettings requestSettings);

    // The knob `name` under this stand-in's prefix; none when unset.
    std::optional<QByteArray> knob(const char* name) const;

protected:
    virtual void start(const Json& providerConfiguration) = 0;
    virtual void message(std::int64_t id, const std::string& data) = 0;

    // Ends the process with `why` sent to the host as the user's sentence.
    void refuse(const std::string& why);
    // Reports "connecting", then "connected" after the knob's delay, `connected` first.
    void connectLater(std::function<void()> connected);
    // Performs a control request itself, with `httpMethod` in place of the message's name.
    void performControlRequest(std::int64_t id, const Json& message, const std::string& httpMethod);

private:
    void handle(frames::HostFrame& frame) override;
    void endBroken(int status) override;

    std::string knobPrefix_;
    DirectRequest requests_;
};

// The value of an environment variable; none when unset.
std::optional<QByteArray> environmentKnob(const char* name);

// Writes this process's id to the file the knob `variable` names, when set.
void writePidFile(const char* variable);

} // namespace lumivane::standin
