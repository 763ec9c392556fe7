/*
 * Prefixes JSON objects with a four-byte big-endian length and reads them back from a byte stream,
 * then sorts frames from the extension and from the host into typed variants. FrameReader::next
 * takes one complete frame off the front of its buffer. An oversized length, nesting that is too
 * deep, unparsable text or a non-object marks the reader broken and clears its buffer, after which
 * next returns nothing. The read functions return nothing for a known type whose fields are
 * missing or have the wrong type, and OtherFrame for an unknown textual type.
 */
#include "common/extension_frames.h"

#include "common/json_nesting.h"
#include "common/json_reader.h"

#include <string_view>

namespace lumivane::frames {

namespace {

// The field's value of whatever kind; none when the frame lacks it.
const Json* field(const Json& frame, const char* key) {
    // A single lookup gives both presence and value, so a field set to null counts as present
    // here.
    const auto it = frame.find(key);
    return it == frame.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json& frame, const char* key) {
    const Json* value = field(frame, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// Only a JSON integer qualifies; 1.0 or "1" give nothing, just as a missing field does.
std::optional<std::int64_t> integer(const Json& frame, const char* key) {
    const Json* value = field(frame, key);
    if (value == nullptr || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

} // namespace

QByteArray encode(const Json& frame) {
    const std::string text = frame.dump();
    // The length counts the bytes of the dumped text, written most significant byte first: 300
    // bytes become 00 00 01 2C.
    const auto size = static_cast<std::uint32_t>(text.size());
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(text.size() + 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((size >> shift) & 0xffu));
    bytes.append(text.data(), static_cast<qsizetype>(text.size()));
    return bytes;
}

std::optional<Json> FrameReader::next() {
    // With fewer than four bytes even the length is incomplete, so the call waits for more data.
    if (broken_ || buffer_.size() < 4)
        return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size = (size << 8) | static_cast<unsigned char>(buffer_[i]);
    // The limit is checked before waiting for the body, so a length over it is refused at once
    // instead of waiting for that many bytes.
    if (size > maxFrameBytes) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    // A partial body leaves the buffer untouched, so the next call after more data arrives starts
    // again at the same prefix.
    if (buffer_.size() < static_cast<qsizetype>(size) + 4)
        return std::nullopt;
    const QByteArray body = buffer_.mid(4, static_cast<qsizetype>(size));
    buffer_.remove(0, static_cast<qsizetype>(size) + 4);
    // Depth is checked on the raw text before parsing, so a deeply nested body is refused without
    // being built.
    if (!jsonNestedWithin(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                          maxNesting)) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    Json frame = readJsonOrDiscarded(
        std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (frame.is_discarded() || !frame.is_object()) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    return frame;
}

std::optional<ExtensionFrame> readExtensionFrame(Json frame) {
    if (!frame.is_object())
        return std::nullopt;
    const auto type = text(frame, "type");
    if (!type)
        return std::nullopt;
    if (*type == "status") {
        auto status = text(frame, "status");
        if (!status)
            return std::nullopt;
        return StatusFrame{std::move(*status)};
    }
    if (*type == "reply") {
        const auto id = integer(frame, "id");
        if (!id)
            return std::nullopt;
        ReplyFrame reply{*id, std::nullopt};
        // A missing or null "data" both leave reply.data empty; any other non-string value refuses
        // the whole frame.
        if (const Json* data = field(frame, "data"); data != nullptr && !data->is_null()) {
            if (!data->is_string())
                return std::nullopt;
            reply.data = data->get<std::string>();
        }
        return reply;
    }
    if (*type == "disconnectError") {
        auto message = text(frame, "message");
        if (!message)
            return std::nullopt;
        return DisconnectErrorFrame{std::move(*message)};
    }
    // A textual type this side does not know yields OtherFrame rather than nothing, so such a
    // frame is kept apart from a malformed one.
    return OtherFrame{};
}

std::optional<HostFrame> readHostFrame(Json frame) {
    if (!frame.is_object())
        return std::nullopt;
    const auto type = text(frame, "type");
    if (!type)
        return std::nullopt;
    if (*type == "start") {
        const auto configuration = frame.find("configuration");
        if (configuration == frame.end() || !configuration->is_object())
            return std::nullopt;
        // Moving is possible because the frame was taken by value.
        return StartFrame{std::move(*configuration)};
    }
    if (*type == "message") {
        const auto id = integer(frame, "id");
        auto data = text(frame, "data");
        if (!id || !data)
            return std::nullopt;
        return MessageFrame{*id, std::move(*data)};
    }
    if (*type == "stop")
        return StopFrame{};
    return OtherFrame{};
}

} // namespace lumivane::frames
