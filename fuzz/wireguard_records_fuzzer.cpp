#include "services/wireguard_records.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What a canonical slot must be: digits only, no leading zero, 1 to 18 of them.
bool plainPositiveDecimal(std::string_view text) {
    if (text.empty() || text.size() > 18 || text[0] < '1' || text[0] > '9')
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// The WireGuard runtime's records as the secure store gives them back: any saved text reads as
// an origin and a record without failing; a damaged origin is treated as the account's; and a
// slot reaches a request path only as a plain positive decimal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace records = lumivane::wireguard_records;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<QString> saved = QString::fromUtf8(text.data(), qsizetype(text.size()));

    const records::Origin origin = records::readOrigin(saved);
    if (!origin.stored || (origin.damaged && !origin.account))
        std::abort();

    const records::Decoded decoded = records::readRecord(saved);
    if (decoded.record.has_value() == decoded.damaged)
        std::abort();
    if (decoded.record && !decoded.record->is_object())
        std::abort();
    if (records::isCanonicalSlot(text) != plainPositiveDecimal(text))
        std::abort();
    if (!decoded.record)
        return 0;
    const lumivane::Json& record = *decoded.record;
    for (const auto& [key, value] : record.items()) {
        const auto id = records::idText(record, key.c_str());
        if (id.has_value() != (value.is_string() || value.is_number_integer()))
            std::abort();
        if (id && records::isCanonicalSlot(*id) != plainPositiveDecimal(*id))
            std::abort();
        if (records::textField(record, key.c_str()).has_value() != value.is_string())
            std::abort();
        if (records::flag(record, key.c_str()) != (value.is_boolean() && value.get<bool>()))
            std::abort();
    }
    return 0;
}
