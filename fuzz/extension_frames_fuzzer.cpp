#include "common/extension_frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace frames = lumivane::frames;

// Bytes from an extension, arriving in pieces whose sizes the first byte chooses. The reader
// never throws, hands out only objects, reads nothing once broken, and what it hands out makes
// the same frame again when encoded; typed reading of a frame, either way, never throws.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 16 + 1;
    ++data;
    --size;
    frames::FrameReader reader;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        reader.append(
            QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n)));
        while (const auto frame = reader.next()) {
            if (reader.broken() || !frame->is_object())
                std::abort();
            (void)frames::readExtensionFrame(*frame);
            (void)frames::readHostFrame(*frame);
            frames::FrameReader again;
            again.append(frames::encode(*frame));
            const auto copy = again.next();
            if (!copy || copy->dump() != frame->dump() || again.next() || again.broken())
                std::abort();
        }
        if (reader.broken() && reader.next())
            std::abort();
    }
    return 0;
}
