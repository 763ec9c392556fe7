#include "json_events.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumivane {
namespace {

// Whether a number "-0" may stand in the text: nlohmann reads it as a signed integer, simdjson
// as the same zero as "0", and the document cannot tell them apart afterwards. Numbers start
// after "[", ",", ":" or whitespace, which a "-" inside an identifier never follows, so texts
// that have none pay for one quick scan.
bool mayHoldNegativeZero(std::string_view text) {
    for (std::size_t at = text.find("-0"); at != std::string_view::npos;
         at = text.find("-0", at + 1)) {
        const char before = at == 0 ? ' ' : text[at - 1];
        const char after = at + 2 < text.size() ? text[at + 2] : ' ';
        const bool starts = before == '[' || before == ',' || before == ':' || before == ' ' ||
                            before == '\t' || before == '\n' || before == '\r';
        const bool ends =
            !(after == '.' || after == 'e' || after == 'E' || (after >= '0' && after <= '9'));
        if (starts && ends)
            return true;
    }
    return false;
}

void reportElement(simdjson::dom::element element, JsonEvents& events) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::ARRAY: {
        const auto array = element.get_array().value_unsafe();
        if (events.startArray(array.size())) {
            for (const auto item : array)
                reportElement(item, events);
        }
        events.endArray();
        return;
    }
    case Type::OBJECT: {
        const auto object = element.get_object().value_unsafe();
        if (events.startObject(object.size())) {
            for (const auto field : object) {
                events.key(std::string(field.key));
                reportElement(field.value, events);
            }
        }
        events.endObject();
        return;
    }
    case Type::INT64: {
        const auto value = element.get_int64().value_unsafe();
        if (value < 0)
            events.integer(value);
        else
            events.unsignedInteger(static_cast<std::uint64_t>(value));
        return;
    }
    case Type::UINT64:
        events.unsignedInteger(element.get_uint64().value_unsafe());
        return;
    case Type::DOUBLE:
        events.floating(element.get_double().value_unsafe());
        return;
    case Type::STRING:
        events.string(std::string(element.get_string().value_unsafe()));
        return;
    case Type::BOOL:
        events.boolean(element.get_bool().value_unsafe());
        return;
    case Type::NULL_VALUE:
        events.null();
        return;
    }
}

} // namespace

bool readJsonEvents(std::string_view text, std::size_t maxDepth, JsonEvents& events,
                    std::size_t readableAfter) {
    static_assert(jsonReadingRoom == simdjson::SIMDJSON_PADDING);
    if (mayHoldNegativeZero(text))
        return false;
    // simdjson reads a little past the end of its input (never using what it finds there), so a
    // text without that room behind it is copied into a buffer that has it.
    // Only the room behind the copy is cleared: clearing all of it first cost a pass of its own.
    std::unique_ptr<char[]> padded;
    const char* input = text.data();
    if (readableAfter < jsonReadingRoom) {
        padded = std::make_unique_for_overwrite<char[]>(text.size() + jsonReadingRoom);
        std::memcpy(padded.get(), text.data(), text.size());
        std::memset(padded.get() + text.size(), 0, jsonReadingRoom);
        input = padded.get();
    }
    // Kept for the thread's next text: allocating its buffers afresh for every text (some tens
    // of megabytes of address space for a 2 MiB one) made a wide object take fifteen times as
    // long in a running program. What it keeps is what the largest text so far needed.
    thread_local simdjson::dom::parser parser;
    // Grown only when a text needs more than any before it.
    if ((parser.max_depth() != maxDepth || parser.capacity() < text.size()) &&
        parser.allocate(std::max(text.size(), parser.capacity()), maxDepth) != simdjson::SUCCESS)
        return false;
    simdjson::dom::element root;
    if (parser.parse(input, text.size(), false).get(root) != simdjson::SUCCESS)
        return false;
    reportElement(root, events);
    return true;
}

} // namespace lumivane
