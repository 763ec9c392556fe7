#include "helper_answer.h"

#include "common/json_members.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"

namespace lumivane::network {

std::optional<std::string> takeHelperLine(std::string& pending) {
    const std::size_t newline = pending.find('\n');
    if (newline == std::string::npos)
        return std::nullopt;
    std::string line = pending.substr(0, newline);
    pending.erase(0, newline + 1);
    return line;
}

Json readHelperAnswer(std::string_view line) {
    Json answer = jsonNestedWithin(line, 4) ? readJsonOrDiscarded(line) : Json();
    if (!answer.is_object() || !answer.value("ok", Json()).is_boolean())
        return Json{{"ok", false}, {"error", "the network helper answered nonsense"}};
    return answer;
}

bool helperSucceeded(const Json& answer) {
    return helperFlag(answer, "ok");
}

// Json::value throws for a member of another type than the default's; a helper of another
// version, or a broken one, must not end the extension that way.
std::string helperText(const Json& answer, const char* key) {
    return jsonText(answer, key).value_or("");
}

bool helperFlag(const Json& answer, const char* key) {
    return jsonFlag(answer, key);
}

} // namespace lumivane::network
