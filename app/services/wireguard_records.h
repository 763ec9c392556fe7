#pragma once

#include "common/json.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// Reading the WireGuard records the runtime keeps in the secure store and the slot fields the
// service sends. Saved data and answers are outside input: every field is checked by type, and a
// slot only ever reaches a request path as a plain positive decimal.
namespace lumivane::wireguard_records {

// A slot identifier as the service gives it: a positive integer in canonical decimal ("7", not
// "07", "+7" or "7.0"), at most 18 digits. Anything else must never be put into a request path.
bool isCanonicalSlot(std::string_view text);

// A field converted to text as the service's identifiers are: a text as it is, an integer in
// decimal; nothing for any other value or a missing key.
std::optional<std::string> idText(const Json& object, const char* key);

// A text field; nothing when missing or not text.
std::optional<std::string> textField(const Json& object, const char* key);

// Whether `object[key]` is the boolean true.
bool flag(const Json& object, const char* key);

// The origin record: where the tunnel last started came from.
struct Origin {
    bool stored = false;
    bool account = false;
    std::optional<std::string> profileId;
    // The stored value could not be read: nothing is known of the tunnel but that one ran.
    bool damaged = false;
};
Origin readOrigin(const std::optional<QString>& saved);

// A stored JSON object record. `damaged` when a value is present but is not a JSON object.
struct Decoded {
    std::optional<Json> record;
    bool damaged = false;
};
Decoded readRecord(const std::optional<QString>& saved);

} // namespace lumivane::wireguard_records
