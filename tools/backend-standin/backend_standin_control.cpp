// The control surface: what the service's other side does (a mail client opening the link, a
// phone confirming a QR code, the operator changing the account), for scripts and tests.
#include "account_access.h"
#include "answers.h"
#include "backend_standin.h"

#include <QDateTime>
#include <QUrlQuery>

namespace lumivane::standin {
namespace {

using answers::error;
using answers::json;
using answers::text;

// The request's query and JSON body, read as one set of named values.
class Parameters {
public:
    Parameters(const std::string& query, Json body)
        : query_(QString::fromStdString(query)), body_(std::move(body)) {}

    // The query wins over the body: a query item that is present, even with an empty value, hides
    // the body's member of the same name. Query values are fully percent-decoded.
    std::string value(const char* name) const {
        const QString key = QString::fromLatin1(name);
        if (query_.hasQueryItem(key))
            return query_.queryItemValue(key, QUrl::FullyDecoded).toStdString();
        return text(body_, name);
    }
    // A boolean from the body, or "true"/"false" in the query.
    std::optional<bool> flag(const char* name) const {
        // The order is: a JSON boolean in the body first, then "true" or "false" as text in the
        // query or body. Anything else, such as "1" or "yes", gives nullopt.
        const auto member = body_.find(name);
        if (member != body_.end() && member->is_boolean())
            return member->get<bool>();
        const std::string written = value(name);
        if (written == "true" || written == "false")
            return written == "true";
        return std::nullopt;
    }
    const Json& body() const { return body_; }

private:
    QUrlQuery query_;
    Json body_;
};

ScriptedAnswer notFound(const std::string& what) {
    Json body = Json::object();
    body["error"] = "not_found";
    body["message"] = what;
    return json(404, body);
}

ScriptedAnswer invalid(const std::string& what) {
    Json body = Json::object();
    body["error"] = "invalid_request";
    body["message"] = what;
    return json(400, body);
}

} // namespace

// The path is split at its first '?' into the call's path and its query. An empty body counts as
// an empty object; a non-empty body must parse as a JSON object or the call gets 400. The calls
// defined here are tried first, then each delegated handler in turn. The first answer that is not
// nullopt is returned, and if none answers the result is a 404 naming the method and path.
ScriptedAnswer BackendStandIn::control(const ReceivedRequest& request) {
    // The path is taken to begin with controlPrefix; substr throws std::out_of_range if the path
    // is shorter than the prefix.
    const std::string target = request.path.substr(std::string(answers::controlPrefix).size());
    const std::size_t mark = target.find('?');
    const std::string path = target.substr(0, mark);
    // Without a '?', mark is npos, so the path is the whole target and the query is empty.
    Json body = Json::object();
    if (!request.body.empty()) {
        try {
            body = Json::parse(request.body);
        } catch (const Json::exception&) {
            return invalid("the body is not JSON");
        }
        if (!body.is_object())
            return invalid("the body is not a JSON object");
    }
    const Parameters parameters(mark == std::string::npos ? std::string() : target.substr(mark + 1),
                                std::move(body));
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    if (get && path == "/state") {
        Json answer = Json::object();
        answer["current_email"] = currentEmail();
        answer["last_device_id"] = lastDeviceId_;
        answer["password_login"] = passwordLogin_;
        Json accounts = Json::array();
        for (const auto& [email, account] : accounts_)
            accounts.push_back(accountView(email));
        answer["accounts"] = accounts;
        return json(200, answer);
    }
    // Each of "mail", "tv" and "deletion" is null until such a message or request exists.
    if (get && path == "/last-code") {
        Json answer = Json::object();
        answer["mail"] = nullptr;
        answer["tv"] = nullptr;
        if (lastMail_) {
            Json mail = Json::object();
            mail["email"] = lastMail_->email;
            mail["challenge_id"] = lastMail_->challengeId;
            mail["code"] = lastMail_->code;
            mail["link"] = lastMail_->link;
            answer["mail"] = mail;
        }
        // lastTvLogin finds the request only while it is still stored. tvToken erases it once the
        // login finishes, and "tv" turns null again.
        if (const auto tv = lastTvLogin()) {
            Json login = Json::object();
            login["user_code"] = tv->userCode;
            login["verification_uri"] = tv->verificationUri;
            answer["tv"] = login;
        }
        answer["deletion"] = nullptr;
        if (lastDeletionMail_) {
            Json mail = Json::object();
            mail["email"] = lastDeletionMail_->email;
            mail["challenge_id"] = lastDeletionMail_->challengeId;
            mail["code"] = lastDeletionMail_->code;
            answer["deletion"] = mail;
        }
        return json(200, answer);
    }
    // The confirmations are links a browser opens, so they also answer GET.
    if ((get || post) && path == "/email/confirm") {
        // An empty "challenge" confirms the challenge of the last mail sent.
        if (!confirmEmailLink(parameters.value("challenge")))
            return notFound("no live e-mail challenge to confirm");
        Json answer = Json::object();
        answer["confirmed"] = true;
        return json(200, answer);
    }
    if ((get || post) && path == "/tv/confirm") {
        // An empty "email" confirms for the current account, and the answer reports that same
        // fallback.
        const std::string email = parameters.value("email");
        if (!confirmTvLogin(parameters.value("user_code"), email))
            return notFound("no live QR request with that code, or no such account");
        Json answer = Json::object();
        answer["confirmed"] = true;
        answer["email"] = email.empty() ? currentEmail() : email;
        return json(200, answer);
    }
    // The changes apply in order: a preset first replaces the whole access block, then "access" is
    // merged on top, then "servers" replaces the server list. So a preset plus a patch gives the
    // preset with the patch applied.
    if (post && path == "/access") {
        const std::string email =
            parameters.value("email").empty() ? currentEmail() : parameters.value("email");
        if (!accounts_.count(email))
            return notFound("no such account");
        const std::string preset = parameters.value("preset");
        const Json& patch =
            parameters.body().contains("access") ? parameters.body()["access"] : Json::object();
        const auto servers = parameters.body().find("servers");
        // Both checks run before anything changes. An absent "access" counts as an empty object
        // and merges nothing.
        if (!patch.is_object() || (servers != parameters.body().end() && !servers->is_array()))
            return invalid("\"access\" must be an object and \"servers\" an array");
        if (!preset.empty()) {
            auto block = account_access::preset(preset, QDateTime::currentDateTimeUtc());
            if (!block)
                return invalid("unknown preset " + preset);
            setAccess(email, std::move(*block));
        }
        patchAccess(email, patch);
        if (servers != parameters.body().end())
            setServers(email, *servers);
        note("access of " + email + ": " + access(email).value("state", "(no state)"));
        return json(200, accountView(email));
    }
    if (post && path == "/revoke") {
        // Without a "device_id", the call revokes the last device that signed in.
        const std::string deviceId =
            parameters.value("device_id").empty() ? lastDeviceId_ : parameters.value("device_id");
        std::string state = parameters.value("session_state");
        if (state.empty())
            state = "revoked";
        if (state != "revoked" && state != "expired")
            return invalid("session_state is \"revoked\" or \"expired\"");
        // The check comes after the state check, so a bad state gets 400 even for an unknown
        // device.
        if (!deviceActive(deviceId))
            return notFound("no such active device");
        revokeDevice(deviceId, state);
        note("device " + deviceId + " " + state);
        Json answer = Json::object();
        answer["device_id"] = deviceId;
        answer["session_state"] = state;
        return json(200, answer);
    }
    if (post && path == "/password") {
        // This accepts a body boolean, or "true" or "false" as text in the query or body.
        const auto enabled = parameters.flag("enabled");
        if (!enabled)
            return invalid("\"enabled\" must be true or false");
        setPasswordLogin(*enabled);
        note(std::string("password sign-in ") + (*enabled ? "on" : "off"));
        Json answer = Json::object();
        answer["password_login"] = *enabled;
        return json(200, answer);
    }
    // The delegated handlers are tried in this order; each returns nullopt for calls that are not
    // its own.
    if (auto answer = wireGuardControl(request.method, path, parameters.body()))
        return *answer;
    if (auto answer = accountControl(request.method, path, parameters.body()))
        return *answer;
    if (auto answer = updatesControl(request.method, path, parameters.body()))
        return *answer;
    if (auto answer = tariffControl(request.method, path, parameters.body()))
        return *answer;
    if (auto answer = billingControl(request.method, path, parameters.body()))
        return *answer;
    return notFound("no control call " + request.method + " " + path);
}

// at() throws for an unknown email, so callers check accounts_ first or iterate existing accounts.
// The device list scans every device and keeps those of this account, ended ones included, and
// "ended_as" shows how each one ended.
Json BackendStandIn::accountView(const std::string& email) const {
    const Account& account = accounts_.at(email);
    Json view = Json::object();
    view["email"] = email;
    view["has_password"] = !account.password.empty();
    view["access"] = account.access;
    view["servers"] = account.servers;
    Json devices = Json::array();
    for (const auto& [id, device] : devices_) {
        if (device.email != email)
            continue;
        Json item = Json::object();
        item["id"] = id;
        item["name"] = device.name ? Json(*device.name) : Json();
        item["created_at"] = device.createdAt;
        item["ended_as"] = device.endedAs ? Json(*device.endedAs) : Json();
        devices.push_back(item);
    }
    view["devices"] = devices;
    view["connection_diagnostics"] = account.diagnostics;
    view["deletion_requested"] = account.deletionRequested;
    return view;
}

} // namespace lumivane::standin
