/*
 * Reads the runtime's stored WireGuard records and the service's fields, checking each value's
 * type. A missing or wrongly typed field gives nothing or false rather than an exception.
 * readOrigin accepts both stored forms of the origin, the bare word and a JSON object, and reads
 * the object through readRecord. readRecord turns a parse failure into a damaged flag.
 */
#include "services/wireguard_records.h"

#include "common/json_members.h"
#include "common/json_reader.h"

namespace lumivane::wireguard_records {

bool isCanonicalSlot(std::string_view text) {
    // The leading-zero test also rejects "0" itself, and 18 digits always fit a signed 64-bit
    // integer. "07" fails here, while "+7" and "7.0" fail in the digit loop.
    if (text.empty() || text.size() > 18 || text.front() == '0')
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::optional<std::string> idText(const Json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    // dump gives an integer's decimal text, so 42 becomes "42"; floats and other types give
    // nothing.
    if (it->is_number_integer())
        return it->dump();
    return std::nullopt;
}

std::optional<std::string> textField(const Json& object, const char* key) {
    return jsonText(object, key);
}

bool flag(const Json& object, const char* key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

Origin readOrigin(const std::optional<QString>& saved) {
    Origin origin;
    if (!saved)
        return origin;
    origin.stored = true;
    const std::string text = saved->toStdString();
    if (text.empty() || text.front() != '{') {
        // The first form of the record: the word alone.
        origin.account = text == "account";
        return origin;
    }
    const Decoded decoded = readRecord(saved);
    if (!decoded.record) {
        // Whatever ran may have held a slot of the account: upkeep watches it as an account
        // tunnel and a stop looks for what this device holds.
        origin.account = true;
        origin.damaged = true;
        return origin;
    }
    // Comparing with an optional text is false when the field is missing or not text, so such a
    // record reads as local.
    origin.account = textField(*decoded.record, "origin") == std::optional<std::string>("account");
    origin.profileId = textField(*decoded.record, "id");
    return origin;
}

Decoded readRecord(const std::optional<QString>& saved) {
    Decoded decoded;
    if (!saved)
        return decoded;
    try {
        Json value = readJson(saved->toStdString());
        if (value.is_object())
            decoded.record = std::move(value);
        else
            decoded.damaged = true;
    } catch (const Json::exception&) {
        decoded.damaged = true;
    }
    return decoded;
}

} // namespace lumivane::wireguard_records
