#pragma once

#include "backend_standin.h"

#include <optional>
#include <string>

// Building blocks of the stand-in's answers, shared by its endpoint files.
namespace lumivane::standin::answers {

// Paths of the control surface start with this, outside the API base.
inline constexpr const char* controlPrefix = "/_standin";

inline ScriptedAnswer json(int status, const Json& body) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = body.dump();
    return answer;
}

// The service's error form: {"error": code}, read by the client's error mapping.
inline ScriptedAnswer error(int status, const std::string& code) {
    Json body = Json::object();
    body["error"] = code;
    return json(status, body);
}

inline ScriptedAnswer unauthorized(const std::optional<std::string>& sessionState = std::nullopt) {
    Json body = Json::object();
    body["error"] = "unauthorized";
    if (sessionState)
        body["session_state"] = *sessionState;
    return json(401, body);
}

// A text member of `body`, or the empty text when absent or not text.
inline std::string text(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace lumivane::standin::answers
