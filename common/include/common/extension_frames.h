#pragma once

#include "common/json.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace lumivane {

// The host and a tunnel extension it started exchange JSON objects over a socket pair, each
// preceded by its length as 4 bytes, most significant first. The "type" of a frame says what it
// carries: host → extension "start" {"configuration" (object)}, "message" {"id" (integer),
// "data" (text)}, "stop"; extension → host "status" {"status" (text)}, "reply" {"id"
// (integer), "data" (text or null)}, "disconnectError" {"message" (text)}.
namespace frames {

// Also bounds what a misbehaving peer can make us buffer.
inline constexpr std::uint32_t maxFrameBytes = 16u * 1024u * 1024u;
// Arrays and objects nested deeper than this break the stream, as in the message codec that
// carries what the frames hold on to the app.
inline constexpr int maxNesting = 256;
// The descriptor number the extension finds its end of the socket pair under.
inline constexpr int extensionDescriptor = 3;
inline constexpr const char* descriptorVariable = "LUMIVANE_EXTENSION_FD";

QByteArray encode(const Json& frame);

// Collects bytes as they arrive and hands out whole frames.
class FrameReader {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole frame, none while it is incomplete. A frame that is too long, nested too
    // deep or not a JSON object marks the stream broken: nothing more is read from it.
    std::optional<Json> next();
    bool broken() const { return broken_; }

private:
    QByteArray buffer_;
    bool broken_ = false;
};

// A frame of a "type" this side does not know: a later peer may send it, and it is skipped.
struct OtherFrame {};

// Frames the extension sends, each field read with its type checked.
struct StatusFrame {
    std::string status;
};
struct ReplyFrame {
    std::int64_t id = 0;
    // None: the extension had no answer.
    std::optional<std::string> data;
};
struct DisconnectErrorFrame {
    std::string message;
};
using ExtensionFrame = std::variant<StatusFrame, ReplyFrame, DisconnectErrorFrame, OtherFrame>;

// Frames the host sends.
struct StartFrame {
    Json configuration;
};
struct MessageFrame {
    std::int64_t id = 0;
    std::string data;
};
struct StopFrame {};
using HostFrame = std::variant<StartFrame, MessageFrame, StopFrame, OtherFrame>;

// The frame as its type says, or none when a field the type requires is missing or of another
// type: a peer that sends it is broken. Never throws.
std::optional<ExtensionFrame> readExtensionFrame(Json frame);
std::optional<HostFrame> readHostFrame(Json frame);

} // namespace frames
} // namespace lumivane
