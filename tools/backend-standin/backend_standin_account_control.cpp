// Control calls about an account's other devices, its connection diagnostics and its deletion:
// what the service's other side changes while the app looks at the account.
#include "answers.h"
#include "backend_standin.h"

namespace lumivane::standin {
namespace {

using answers::json;
using answers::text;

ScriptedAnswer accountControlRefusal(int status, const std::string& code, const std::string& what) {
    Json body = Json::object();
    body["error"] = code;
    body["message"] = what;
    return json(status, body);
}

} // namespace

// Only a POST to "/devices", "/diagnostics" or "/deletion" is handled here; anything else returns
// nullopt so control() can try its next handler. The first two act on one account, while the
// deletion settings are held in members that no account owns, so no account has to exist for them.
std::optional<ScriptedAnswer> BackendStandIn::accountControl(const std::string& method,
                                                             const std::string& path,
                                                             const Json& body) {
    if (method != "POST" || (path != "/devices" && path != "/diagnostics" && path != "/deletion"))
        return std::nullopt;
    // When text() gives an empty "email", the call acts on currentEmail(), as the other control
    // calls do.
    const std::string email = text(body, "email").empty() ? currentEmail() : text(body, "email");

    if (path == "/devices") {
        if (!accounts_.count(email))
            return accountControlRefusal(404, "not_found", "no such account");
        const auto name = body.find("name");
        const auto createdAt = body.find("created_at");
        // Each field may be absent. If present, "name" must be text or null and "created_at" a
        // number, text or null; any other type, such as a boolean, gets 400 before anything
        // changes.
        if ((name != body.end() && !name->is_string() && !name->is_null()) ||
            (createdAt != body.end() && !createdAt->is_number() && !createdAt->is_string() &&
             !createdAt->is_null()))
            return accountControlRefusal(
                400, "invalid_request",
                "\"name\" is text or null, \"created_at\" a number, text or null");
        // There are three cases for the name: an absent "name" keeps this default, an explicit
        // null registers a device with no name (accountView shows null), and text is used as
        // given.
        std::optional<std::string> deviceName = "Lumivane Android";
        if (name != body.end())
            deviceName = name->is_null() ? std::nullopt : std::optional(name->get<std::string>());
        // An absent "created_at" is passed on as a null Json value, so addDevice always gets a
        // value.
        const std::string id =
            addDevice(email, deviceName, createdAt == body.end() ? Json() : *createdAt);
        Json answer = Json::object();
        answer["device_id"] = id;
        answer["email"] = email;
        return json(200, answer);
    }
    if (path == "/diagnostics") {
        if (!accounts_.count(email))
            return accountControlRefusal(404, "not_found", "no such account");
        const auto list = body.find("connection_diagnostics");
        // The key must be present. A null value is accepted and passed to setDiagnostics as it is,
        // and the answer echoes it back, so a script can read back exactly what it set.
        if (list == body.end() || (!list->is_array() && !list->is_null()))
            return accountControlRefusal(400, "invalid_request",
                                         "\"connection_diagnostics\" is an array or null");
        setDiagnostics(email, *list);
        note("connection diagnostics of " + email + ": " + list->dump());
        Json answer = Json::object();
        answer["email"] = email;
        answer["connection_diagnostics"] = *list;
        return json(200, answer);
    }
    // "/deletion": how the deletion endpoints answer from now on.
    const auto refuse = body.find("refuse");
    const auto status = body.find("status");
    const auto deadline = body.find("deadline_at");
    // All three checks run before any setting changes, so one bad field leaves everything as it
    // was. "status" must be an integer from 400 to 599 even when "refuse" is absent, but it is
    // applied only together with "refuse".
    if ((refuse != body.end() && !refuse->is_string() && !refuse->is_null()) ||
        (status != body.end() &&
         (!status->is_number_integer() || status->get<int>() < 400 || status->get<int>() > 599)) ||
        (deadline != body.end() && !deadline->is_string() && !deadline->is_null()))
        return accountControlRefusal(400, "invalid_request",
                                     "\"refuse\" is an error code or null, \"status\" 400 to 599, "
                                     "\"deadline_at\" text or null");
    // A null "refuse" passes an empty code, and the note and the answer below read an empty
    // deletionRefusal_ as granted. A refusal without "status" uses 503.
    if (refuse != body.end())
        refuseDeletion(refuse->is_null() ? std::string() : refuse->get<std::string>(),
                       status != body.end() ? status->get<int>() : 503);
    // A null "deadline_at" passes nullopt.
    if (deadline != body.end())
        setDeletionDeadline(deadline->is_null() ? std::nullopt
                                                : std::optional(deadline->get<std::string>()));
    // The deadline can read three ways: not fixed ("30 days ahead"), fixed with no date ("(none)"
    // here, null in the answer), or fixed to the given text.
    note("deletion: " +
         (deletionRefusal_.empty() ? std::string("granted") : "refused with " + deletionRefusal_) +
         ", deadline " +
         (deletionDeadlineFixed_ ? deletionDeadline_.value_or("(none)") : "30 days ahead"));
    Json answer = Json::object();
    // "refuse" and "status" are both null while deletion is granted, so a script can check a
    // single field.
    answer["refuse"] = deletionRefusal_.empty() ? Json() : Json(deletionRefusal_);
    answer["status"] = deletionRefusal_.empty() ? Json() : Json(deletionRefusalStatus_);
    answer["deadline_at"] = deletionDeadlineFixed_
                                ? (deletionDeadline_ ? Json(*deletionDeadline_) : Json())
                                : Json("30 days ahead");
    return json(200, answer);
}

} // namespace lumivane::standin
