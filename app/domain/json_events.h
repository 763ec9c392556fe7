#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumivane {

// What a fast JSON reader reports, in document order, to a consumer that builds only part of
// the document. A consumer that declines a container is spared its contents.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;

    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    // Non-negative integers come as unsigned, as nlohmann reports them.
    virtual void integer(std::int64_t value) = 0;
    virtual void unsignedInteger(std::uint64_t value) = 0;
    virtual void floating(double value) = 0;
    virtual void string(std::string value) = 0;
    virtual void key(std::string name) = 0;
    // Whether the members or elements are wanted. When not, none are reported and the matching
    // end follows at once.
    virtual bool startObject(std::size_t size) = 0;
    virtual bool startArray(std::size_t size) = 0;
    virtual void endObject() = 0;
    virtual void endArray() = 0;
};

// Reads `text` with simdjson and reports it to `events`. Returns false, having reported nothing,
// when simdjson refuses the text (malformed JSON, invalid UTF-8, nesting deeper than
// `maxDepth`, integers past 64 bits) or may read a value otherwise than nlohmann would (a
// number "-0"); the caller then asks nlohmann's reader, which decides. When it returns true,
// nlohmann's reader accepts the text too, with the same values and types. `readableAfter` is how
// many bytes behind the text in memory may be read (they are not part of it, whatever they hold):
// with at least `jsonReadingRoom` of them the text is read where it lies, otherwise it is copied.
bool readJsonEvents(std::string_view text, std::size_t maxDepth, JsonEvents& events,
                    std::size_t readableAfter = 0);

// What simdjson may read past the end of its input.
inline constexpr std::size_t jsonReadingRoom = 64;

} // namespace lumivane
