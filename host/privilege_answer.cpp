#include "privilege_answer.h"

#include "common/json.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"

#include <string_view>

namespace lumivane {
namespace {

// The answers are flat maps. Deeper output is refused before it is parsed: a value nested
// thousands of levels deep exhausts the stack when it is copied.
constexpr int privilegeAnswerNesting = 4;

// The command's answer as a map; an empty one when there is none or it is not a map. Read in
// time linear in the output, however many members it has.
Json privilegeAnswer(const std::optional<QByteArray>& output) {
    if (!output)
        return Json::object();
    const std::string_view text(output->constData(), static_cast<std::size_t>(output->size()));
    if (!jsonNestedWithin(text, privilegeAnswerNesting))
        return Json::object();
    Json answer = readJsonOrDiscarded(text);
    return answer.is_object() ? std::move(answer) : Json::object();
}

} // namespace

QString privilegeStateFromOutput(const std::optional<QByteArray>& output) {
    const Json answer = privilegeAnswer(output);
    const auto state = answer.find("state");
    if (state != answer.end() && (*state == "enabled" || *state == "required"))
        return QString::fromStdString(state->get<std::string>());
    return QStringLiteral("unknown");
}

bool privilegeGrantedFromOutput(const std::optional<QByteArray>& output) {
    const Json answer = privilegeAnswer(output);
    const auto granted = answer.find("granted");
    return granted != answer.end() && *granted == Json(true);
}

} // namespace lumivane
