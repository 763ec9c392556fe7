/*
 * Converts Json values to and from a compact tagged binary form: one type byte, then a
 * little-endian payload, with strings, lists and maps prefixed by a variable-width count. Writer
 * appends to its out buffer recursively. Reader walks a view over the message with a cursor, and
 * every read goes through need, so a short message throws CodecError instead of reading past the
 * end. Both sides refuse nesting beyond maxDepth and strings that are not UTF-8. decode also
 * refuses duplicate map keys and trailing bytes.
 */
#include "common/message_codec.h"

#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace lumivane::message_codec {
namespace {

// These numbers are the wire tags, so the writer and the reader must agree on each of them.
enum Type : std::uint8_t {
    Null = 0,
    True = 1,
    False = 2,
    Int64 = 3,
    Float64 = 4,
    String = 5,
    List = 6,
    Map = 7,
};

// raw copies values byte for byte, which yields little-endian output only on a little-endian host,
// so other hosts fail to build.
static_assert(std::endian::native == std::endian::little, "the codec writes little-endian");

class Writer {
public:
    Bytes out;

    void byte(std::uint8_t b) { out.push_back(b); }

    template <typename T> void raw(T value) {
        std::uint8_t buffer[sizeof(T)];
        std::memcpy(buffer, &value, sizeof(T));
        out.insert(out.end(), buffer, buffer + sizeof(T));
    }

    // Counts below 254 take one byte; 254 and 255 mark a following 16-bit or 32-bit count. For
    // example, 300 is written as 254, 0x2C, 0x01, and 70000 as 255 followed by four bytes.
    void size(std::size_t n) {
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(static_cast<std::uint16_t>(n));
        } else if (n <= 0xffffffffu) {
            byte(255);
            raw(static_cast<std::uint32_t>(n));
        } else {
            throw CodecError("value too large");
        }
    }

    void string(const std::string& s) {
        if (!utf8::isValid(s))
            throw CodecError("string is not UTF-8");
        byte(String);
        size(s.size());
        out.insert(out.end(), s.begin(), s.end());
    }

    void value(const Json& v, int depth) {
        if (depth > maxDepth)
            throw CodecError("nesting too deep");
        switch (v.type()) {
        case Json::value_t::null:
        // A discarded value, such as the result of a failed parse, goes out as Null.
        case Json::value_t::discarded:
            byte(Null);
            return;
        case Json::value_t::boolean:
            byte(v.get<bool>() ? True : False);
            return;
        case Json::value_t::number_integer:
            byte(Int64);
            raw(v.get<std::int64_t>());
            return;
        // Unsigned integers that fit are sent as Int64 and so come back as signed numbers. Larger
        // ones throw rather than turn negative.
        case Json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                throw CodecError("integer beyond 64-bit signed range");
            byte(Int64);
            raw(static_cast<std::int64_t>(u));
            return;
        }
        case Json::value_t::number_float:
            byte(Float64);
            raw(v.get<double>());
            return;
        case Json::value_t::string:
            string(v.get_ref<const std::string&>());
            return;
        case Json::value_t::array:
            byte(List);
            size(v.size());
            for (const auto& element : v)
                value(element, depth + 1);
            return;
        case Json::value_t::object:
            byte(Map);
            size(v.size());
            for (const auto& [key, element] : v.items()) {
                // Keys go through string too, so they carry the String tag and pass the UTF-8
                // check. Reader demands that tag.
                string(key);
                value(element, depth + 1);
            }
            return;
        case Json::value_t::binary:
            break;
        }
        throw CodecError("binary values cannot be encoded");
    }
};

// The keys of one map being read, as views into the message. The first few are compared one by
// one; past that a hash set keeps each look-up constant.
class KeysSeen {
public:
    // False when `key` was seen before.
    bool insert(std::string_view key) {
        // Up to eight keys are compared linearly in few_. The ninth distinct key copies those
        // eight into set_, and from then on only set_ is consulted. The views point into the
        // message being decoded.
        if (set_.empty()) {
            const auto end = few_.begin() + static_cast<std::ptrdiff_t>(count_);
            if (std::find(few_.begin(), end, key) != end)
                return false;
            if (count_ < few_.size()) {
                few_[count_++] = key;
                return true;
            }
            set_.insert(few_.begin(), few_.end());
        }
        return set_.insert(key).second;
    }

private:
    std::array<std::string_view, 8> few_;
    std::size_t count_ = 0;
    std::unordered_set<std::string_view> set_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : data_(bytes) {}

    bool atEnd() const { return pos_ == data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }

    std::uint8_t byte() {
        need(1);
        return static_cast<std::uint8_t>(data_[pos_++]);
    }

    template <typename T> T raw() {
        need(sizeof(T));
        T value;
        std::memcpy(&value, data_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }

    // Mirror of Writer::size. A 255 marker reads a 32-bit count, so a count never exceeds 2^32 -
    // 1.
    std::size_t size() {
        const std::uint8_t first = byte();
        if (first < 254)
            return first;
        if (first == 254)
            return raw<std::uint16_t>();
        return raw<std::uint32_t>();
    }

    // The bytes of a string, left in the message.
    std::string_view stringView() {
        const std::size_t n = size();
        need(n);
        const std::string_view s = data_.substr(pos_, n);
        pos_ += n;
        // The cursor has already moved past the string, but a throw ends decoding anyway.
        if (!utf8::isValid(s))
            throw CodecError("string is not UTF-8");
        return s;
    }

    std::string string() { return std::string(stringView()); }

    Json value(int depth) {
        if (depth > maxDepth)
            throw CodecError("nesting too deep");
        const std::uint8_t type = byte();
        switch (type) {
        case Null:
            return nullptr;
        case True:
            return true;
        case False:
            return false;
        case Int64:
            return raw<std::int64_t>();
        case Float64:
            return raw<double>();
        case String:
            return string();
        case List: {
            const std::size_t n = size();
            // Each element takes at least one byte: a count beyond what is left is a lie.
            if (n > remaining())
                throw CodecError("list longer than the message");
            Json list = Json::array();
            for (std::size_t i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case Map: {
            const std::size_t n = size();
            // Each member needs at least a key's type byte and its size byte, so more members than
            // half the remaining bytes cannot fit. This stops a count the bytes cannot back from
            // driving a long loop.
            if (n > remaining() / 2)
                throw CodecError("map longer than the message");
            // Members are appended without the search of Json's own insertion, which would cost
            // quadratic time; duplicates are found among the keys' bytes in the message.
            Json map = Json::object();
            auto& members = map.get_ref<Json::object_t&>();
            KeysSeen seen;
            for (std::size_t i = 0; i < n; ++i) {
                // Keys must carry the String tag, and a repeated key is an error here rather than
                // last-wins.
                if (byte() != String)
                    throw CodecError("map key is not a string");
                const std::string_view key = stringView();
                if (!seen.insert(key))
                    throw CodecError("duplicate map key");
                members.emplace_back(std::string(key), value(depth + 1));
            }
            return map;
        }
        default:
            throw CodecError("unknown type byte " + std::to_string(type));
        }
    }

private:
    void need(std::size_t n) const {
        if (n > remaining())
            throw CodecError("message ends early");
    }

    std::string_view data_;
    std::size_t pos_ = 0;
};

} // namespace

Bytes encode(const Json& value) {
    Writer writer;
    writer.value(value, 0);
    return std::move(writer.out);
}

Json decode(std::string_view bytes) {
    Reader reader(bytes);
    Json value = reader.value(0);
    // A value followed by extra bytes is refused, so one message holds exactly one value.
    if (!reader.atEnd())
        throw CodecError("trailing bytes after the value");
    return value;
}

Json decode(const Bytes& bytes) {
    // The byte vector is viewed as characters without copying.
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace lumivane::message_codec
