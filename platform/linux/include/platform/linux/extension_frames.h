#pragma once

#include "common/json.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace lumivane::platform {

// The host and a tunnel extension it started exchange JSON objects over a socket pair, each
// preceded by its length as 4 bytes, most significant first. The "type" of a frame says what it
// carries: host → extension "start" {"configuration"}, "message" {"id", "data"}, "stop";
// extension → host "status" {"status"}, "reply" {"id", "data" (text or null)},
// "disconnectError" {"message"}.
namespace frames {

// Also bounds what a misbehaving peer can make us buffer.
inline constexpr std::uint32_t maxFrameBytes = 16u * 1024u * 1024u;
// The descriptor number the extension finds its end of the socket pair under.
inline constexpr int extensionDescriptor = 3;
inline constexpr const char* descriptorVariable = "LUMIVANE_EXTENSION_FD";

QByteArray encode(const Json& frame);

// Collects bytes as they arrive and hands out whole frames.
class FrameReader {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole frame, none while it is incomplete. A frame that is too long or not a JSON
    // object marks the stream broken: nothing more is read from it.
    std::optional<Json> next();
    bool broken() const { return broken_; }

private:
    QByteArray buffer_;
    bool broken_ = false;
};

} // namespace frames
} // namespace lumivane::platform
