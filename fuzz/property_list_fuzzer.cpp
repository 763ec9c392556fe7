#include "binary_property_list.h"
#include "common/json_reader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using lumivane::Json;

// Reads back what the encoder writes, checking every offset and reference on the way, so that
// the round trip shows whether a property list reader gets the value that was encoded.
class PropertyListReader {
public:
    explicit PropertyListReader(const std::string& bytes) : bytes_(bytes) {
        if (bytes.size() < 8 + 32 || bytes.compare(0, 8, "bplist00") != 0)
            std::abort();
        const std::size_t trailer = bytes.size() - 32;
        offsetBytes_ = byte(trailer + 6);
        refBytes_ = byte(trailer + 7);
        objects_ = number(trailer + 8, 8);
        const std::uint64_t top = number(trailer + 16, 8);
        tableOffset_ = number(trailer + 24, 8);
        if (offsetBytes_ == 0 || refBytes_ == 0 || top >= objects_ ||
            tableOffset_ + objects_ * offsetBytes_ != trailer)
            std::abort();
        root_ = object(top, 0);
    }

    Json take() { return std::move(root_); }

private:
    std::uint8_t byte(std::size_t at) const {
        if (at >= bytes_.size())
            std::abort();
        return static_cast<std::uint8_t>(bytes_[at]);
    }

    std::uint64_t number(std::size_t at, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = (value << 8) | byte(at + i);
        return value;
    }

    // The length of the object at `at` (marker low bits or a following integer) and where its
    // contents start.
    std::size_t length(std::size_t& at) const {
        const std::size_t low = byte(at) & 0x0f;
        ++at;
        if (low != 0x0f)
            return low;
        const std::uint8_t marker = byte(at);
        if ((marker & 0xf0) != 0x10)
            std::abort();
        const std::size_t size = std::size_t{1} << (marker & 0x0f);
        const std::uint64_t value = number(at + 1, size);
        at += 1 + size;
        if (value < 15)
            std::abort(); // a short length written long
        return value;
    }

    Json object(std::uint64_t ref, int depth) {
        if (ref >= objects_ || depth > 1000)
            std::abort();
        std::size_t at = number(tableOffset_ + ref * offsetBytes_, offsetBytes_);
        if (at < 8 || at >= tableOffset_)
            std::abort();
        const std::uint8_t marker = byte(at);
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return marker == 0x09;
            break;
        case 0x1: {
            const std::size_t size = std::size_t{1} << (marker & 0x0f);
            if (size == 16)
                return number(at + 9, 8); // unsigned beyond the signed range
            if (size > 8)
                break;
            const std::uint64_t value = number(at + 1, size);
            return size == 8 ? Json(static_cast<std::int64_t>(value)) : Json(value);
        }
        case 0x2: {
            if (marker != 0x23)
                break;
            const std::uint64_t bits = number(at + 1, 8);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case 0x5: {
            const std::size_t n = length(at);
            if (at + n > tableOffset_)
                std::abort();
            for (std::size_t i = 0; i < n; ++i) {
                if (byte(at + i) > 0x7f)
                    std::abort();
            }
            return bytes_.substr(at, n);
        }
        case 0x6: {
            const std::size_t n = length(at);
            if (at + 2 * n > tableOffset_)
                std::abort();
            std::u16string units;
            for (std::size_t i = 0; i < n; ++i)
                units.push_back(static_cast<char16_t>(number(at + 2 * i, 2)));
            // Taken unit by unit: QString::fromUtf16 would drop a leading U+FEFF.
            return QString(reinterpret_cast<const QChar*>(units.data()),
                           static_cast<qsizetype>(units.size()))
                .toStdString();
        }
        case 0xa: {
            const std::size_t n = length(at);
            Json array = Json::array();
            for (std::size_t i = 0; i < n; ++i)
                array.push_back(object(number(at + i * refBytes_, refBytes_), depth + 1));
            return array;
        }
        case 0xd: {
            const std::size_t n = length(at);
            Json dictionary = Json::object();
            auto& members = dictionary.get_ref<Json::object_t&>();
            for (std::size_t i = 0; i < n; ++i) {
                const Json key = object(number(at + i * refBytes_, refBytes_), depth + 1);
                if (!key.is_string())
                    std::abort();
                members.emplace_back(
                    key.get<std::string>(),
                    object(number(at + (n + i) * refBytes_, refBytes_), depth + 1));
            }
            return dictionary;
        }
        default:
            break;
        }
        std::abort();
    }

    const std::string& bytes_;
    std::size_t offsetBytes_;
    std::size_t refBytes_;
    std::uint64_t objects_;
    std::uint64_t tableOffset_;
    Json root_;
};

// Nesting as deep as a tunnel profile can come: deeper values never reach the encoder.
bool shallow(std::string_view text) {
    int depth = 0;
    for (const char c : text) {
        if ((c == '[' || c == '{') && ++depth > 256)
            return false;
        if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

} // namespace

// A JSON value either has no property list form (it holds a null) or encodes to the same bytes
// every time, and those bytes read back as the same value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!shallow(text))
        return 0;
    const Json value = lumivane::readJsonOrDiscarded(text);
    if (value.is_discarded())
        return 0;
    std::string bytes;
    try {
        bytes = lumivane::encodeBinaryPropertyList(value);
    } catch (const lumivane::PropertyListError&) {
        return 0;
    }
    if (lumivane::encodeBinaryPropertyList(value) != bytes)
        std::abort();
    PropertyListReader reader(bytes);
    if (reader.take() != value)
        std::abort();
    return 0;
}
