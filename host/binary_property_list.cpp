/*
 * Serializes a JSON value into binary property list bytes in two passes: countObjects sizes the
 * object table and picks the reference width, then Writer numbers every value depth-first, encodes
 * each into its own slot, and finish joins the slots after the header, followed by the offset
 * table and trailer. Map keys are separate string objects and nothing is shared, so equal input
 * always yields equal bytes.
 */
#include "binary_property_list.h"

#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <cstring>
#include <vector>

namespace lumivane {
namespace {

constexpr const char* unencodable = "Не удалось сохранить профиль VPN";

// Must match the number of ids Writer::add hands out: one per value plus one per map key, since
// each key is written as its own string. Example: {"a":[1,2]} gives 1 + (1 + (1 + 1 + 1)) = 5.
std::size_t countObjects(const Json& value) {
    std::size_t count = 1;
    if (value.is_object()) {
        for (const auto& [key, item] : value.items())
            count += 1 + countObjects(item);
    } else if (value.is_array()) {
        for (const auto& item : value)
            count += countObjects(item);
    }
    return count;
}

// Writes the low `bytes` bytes of `number`, most significant first; e.g. 300 with 2 bytes gives
// 0x01 0x2c.
void appendBigEndian(std::string& out, std::uint64_t number, unsigned bytes) {
    for (unsigned i = bytes; i > 0; --i)
        out.push_back(static_cast<char>((number >> (8 * (i - 1))) & 0xffu));
}

unsigned bytesFor(std::uint64_t number) {
    if (number < (1ull << 8))
        return 1;
    if (number < (1ull << 16))
        return 2;
    if (number < (1ull << 32))
        return 4;
    return 8;
}

// Lengths below 15 fit in the marker's low four bits; longer ones set all four and follow with an
// integer object. Example: length 300 takes 2 bytes, so power 1: type|0x0f, then 0x11, then 0x01
// 0x2c.
void appendLengthMarker(std::string& out, std::uint8_t type, std::size_t length) {
    if (length < 15) {
        out.push_back(static_cast<char>(type | length));
        return;
    }
    out.push_back(static_cast<char>(type | 0x0f));
    const unsigned bytes = bytesFor(length);
    const unsigned power = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3;
    out.push_back(static_cast<char>(0x10 | power));
    appendBigEndian(out, length, bytes);
}

class Writer {
public:
    // Every reference inside arrays and dictionaries shares this one width, chosen from the total
    // object count.
    explicit Writer(std::size_t objects)
        : objects_(objects), refBytes_(objects < 256     ? 1
                                       : objects < 65536 ? 2
                                                         : 4) {}

    // The root gets id 0 because add reserves ids before recursing, which is why the trailer's
    // top-object field is 0; slots are emitted in id order, each offset recorded just before its
    // bytes.
    std::string finish(const Json& root) {
        offsets_.reserve(objects_);
        out_ = "bplist00";
        encoded_.resize(objects_);
        add(root);
        for (auto& object : encoded_) {
            offsets_.push_back(out_.size());
            out_ += object;
            object.clear();
        }
        // The trailer is 32 bytes: six zeros, offset width, reference width, then object count,
        // top object and offset-table position as 8-byte numbers.
        const std::uint64_t tableOffset = out_.size();
        const unsigned offsetBytes = bytesFor(tableOffset);
        for (const auto offset : offsets_)
            appendBigEndian(out_, offset, offsetBytes);
        out_.append(6, '\0');
        out_.push_back(static_cast<char>(offsetBytes));
        out_.push_back(static_cast<char>(refBytes_));
        appendBigEndian(out_, objects_, 8);
        appendBigEndian(out_, 0, 8);
        appendBigEndian(out_, tableOffset, 8);
        return std::move(out_);
    }

private:
    // Reserves the object's number first, so containers come before what they hold.
    std::size_t add(const Json& value) {
        const std::size_t id = next_++;
        std::string bytes;
        switch (value.type()) {
        case Json::value_t::boolean:
            bytes.push_back(value.get<bool>() ? '\x09' : '\x08');
            break;
        case Json::value_t::number_integer: {
            const auto number = value.get<std::int64_t>();
            // Negative numbers take the 8-byte form in two's complement; the narrower widths below
            // are used only for non-negative values.
            if (number < 0) {
                bytes.push_back('\x13');
                appendBigEndian(bytes, static_cast<std::uint64_t>(number), 8);
            } else {
                appendInteger(bytes, static_cast<std::uint64_t>(number));
            }
            break;
        }
        case Json::value_t::number_unsigned:
            appendInteger(bytes, value.get<std::uint64_t>());
            break;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            std::uint64_t bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            bytes.push_back('\x23');
            appendBigEndian(bytes, bits, 8);
            break;
        }
        case Json::value_t::string:
            appendString(bytes, value.get_ref<const std::string&>());
            break;
        case Json::value_t::array: {
            // Children are encoded before the container's bytes are built, yet their ids are
            // larger because the container's id was taken first.
            std::vector<std::size_t> refs;
            for (const auto& item : value)
                refs.push_back(add(item));
            appendLengthMarker(bytes, 0xa0, refs.size());
            for (const auto ref : refs)
                appendBigEndian(bytes, ref, refBytes_);
            break;
        }
        case Json::value_t::object: {
            std::vector<std::size_t> keys;
            std::vector<std::size_t> values;
            // Each key and its value are added in turn, so their ids interleave, while the
            // dictionary lists all key refs before all value refs.
            for (const auto& [key, item] : value.items()) {
                keys.push_back(add(Json(key)));
                values.push_back(add(item));
            }
            appendLengthMarker(bytes, 0xd0, keys.size());
            for (const auto ref : keys)
                appendBigEndian(bytes, ref, refBytes_);
            for (const auto ref : values)
                appendBigEndian(bytes, ref, refBytes_);
            break;
        }
        default:
            // Nulls (cleaned away before) and binary values have no place in the profile.
            throw PropertyListError(unencodable);
        }
        // Stored by id rather than appended, so output order follows numbering, not the order in
        // which encoding finishes.
        encoded_[id] = std::move(bytes);
        return id;
    }

    static void appendInteger(std::string& bytes, std::uint64_t number) {
        if (number > static_cast<std::uint64_t>(INT64_MAX)) {
            // Only 16-byte integers hold unsigned values above the signed range.
            bytes.push_back('\x14');
            appendBigEndian(bytes, 0, 8);
            appendBigEndian(bytes, number, 8);
            return;
        }
        const unsigned size = bytesFor(number);
        const unsigned power = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
        bytes.push_back(static_cast<char>(0x10 | power));
        appendBigEndian(bytes, number, size);
    }

    static void appendString(std::string& bytes, const std::string& text) {
        bool ascii = true;
        // Any byte above 0x7f sends the whole text to the UTF-16 form; pure ASCII is copied byte
        // for byte.
        for (const char c : text) {
            if (static_cast<unsigned char>(c) > 0x7f) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            appendLengthMarker(bytes, 0x50, text.size());
            bytes += text;
            return;
        }
        // A leading U+FEFF is part of the text: plain fromUtf8 would drop it as a byte-order mark.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString wide =
            decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        // The length counts UTF-16 code units, so a character outside the basic plane counts 2
        // through its surrogate pair.
        appendLengthMarker(bytes, 0x60, static_cast<std::size_t>(wide.size()));
        for (const QChar unit : wide)
            appendBigEndian(bytes, unit.unicode(), 2);
    }

    std::size_t objects_;
    unsigned refBytes_;
    std::size_t next_ = 0;
    // One slot per id, sized from countObjects; each is cleared once copied into out_.
    std::vector<std::string> encoded_;
    std::vector<std::uint64_t> offsets_;
    std::string out_;
};

} // namespace

std::string encodeBinaryPropertyList(const Json& value) {
    Writer writer(countObjects(value));
    return writer.finish(value);
}

} // namespace lumivane
