#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>

// The helper's answers as an extension reads them: one JSON object per line on the helper's
// standard output, {"ok": true, ...} or {"ok": false, "error": text} (network_request.h lists
// what each verb adds).
namespace lumivane::network {

// Takes the first whole line, without its newline, off the front of `pending` (what the helper
// wrote so far); none while no line is complete.
std::optional<std::string> takeHelperLine(std::string& pending);

// One answer line: an object with a boolean "ok", else an answer that says the helper answered
// nonsense.
Json readHelperAnswer(std::string_view line);

// The members the extensions read; one of another type reads as absent.

// The step was taken: the answer says "ok": true.
bool helperSucceeded(const Json& answer);
// The text member `key`, e.g. "error" of a failed step or "uapi" of readWireGuard; else empty.
std::string helperText(const Json& answer, const char* key);
// The member `key` is true, e.g. "applied" of setDns.
bool helperFlag(const Json& answer, const char* key);

} // namespace lumivane::network
