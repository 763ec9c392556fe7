/*
 * Turns JSON values into length-prefixed frames and back. encode writes the dumped text after a
 * 4-byte big-endian size, and FrameReader::next takes one whole frame off the front of its buffer
 * per call.
 */
#include "platform/linux/extension_frames.h"

namespace lumivane::platform::frames {

QByteArray encode(const Json& frame) {
    const std::string text = frame.dump();
    const auto size = static_cast<std::uint32_t>(text.size());
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(text.size() + 4));
    // For example, a text of 300 bytes gives the prefix bytes 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((size >> shift) & 0xffu));
    bytes.append(text.data(), static_cast<qsizetype>(text.size()));
    return bytes;
}

std::optional<Json> FrameReader::next() {
    if (broken_ || buffer_.size() < 4)
        return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size = (size << 8) | static_cast<unsigned char>(buffer_[i]);
    // The size is checked before the body is awaited, so an oversized prefix never makes the
    // buffer grow toward it.
    if (size > maxFrameBytes) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < static_cast<qsizetype>(size) + 4)
        return std::nullopt;
    const QByteArray body = buffer_.mid(4, static_cast<qsizetype>(size));
    buffer_.remove(0, static_cast<qsizetype>(size) + 4);
    Json frame = Json::parse(body.begin(), body.end(), nullptr, false);
    if (frame.is_discarded() || !frame.is_object()) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    return frame;
}

} // namespace lumivane::platform::frames
