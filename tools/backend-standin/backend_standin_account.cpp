// The endpoints of a signed-in account: "/me", its devices and the deletion of the account.
#include "account_access.h"
#include "answers.h"
#include "backend_standin.h"

#include "common/crypto.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <cstdio>

namespace lumivane::standin {
namespace {

using answers::error;
using answers::json;
using answers::text;

// Requests below this prefix revoke the device whose id follows it; an id that no device has gets
// the same 404 as a foreign one.
constexpr const char* devicesPrefix = "/devices/";
// Days from the request to the "deadline_at" a granted deletion answers, used until
// setDeletionDeadline fixes the value.
constexpr qint64 deletionGraceDays = 30;

// A zero-padded six-digit code: bounded(1000000) gives 0 to 999999, so 4217 becomes "004217", and
// eight bytes hold the six digits and the terminator.
std::string deletionMailCode() {
    char code[8];
    std::snprintf(code, sizeof code, "%06u", QRandomGenerator::system()->bounded(1000000u));
    return code;
}

// Only a JSON boolean true counts; a missing key, the text "true" or the number 1 all fail, and
// both deletion steps then answer 400 "invalid_request".
bool confirmed(const Json& body) {
    const auto confirm = body.find("confirm");
    return confirm != body.end() && confirm->is_boolean() && confirm->get<bool>();
}

// Wrong, expired, used or foreign codes all look the same to the caller.
ScriptedAnswer refusedDeletionCode() {
    return error(400, "invalid_deletion_confirmation");
}

} // namespace

// The caller is already signed in; this answers the account's paths and gives none for any other
// path or method.
std::optional<ScriptedAnswer> BackendStandIn::accountCall(const ReceivedRequest& request,
                                                          const Device& caller, const Json& body) {
    const std::string& path = request.path;
    const std::string& method = request.method;
    if (method == "GET" && path == "/me") {
        const Account& account = accounts_.at(caller.email);
        Json answer = Json::object();
        // "/me" sends the id as a number, so account.id must hold decimal digits: "1001" goes out
        // as 1001.
        answer["id"] = std::stoll(account.id);
        answer["email"] = caller.email;
        answer["access"] = account.access;
        answer["servers"] = account.servers;
        // Diagnostics start as an empty array, so "/me" carries "connection_diagnostics": [] until
        // setDiagnostics sets null.
        if (!account.diagnostics.is_null())
            answer["connection_diagnostics"] = account.diagnostics;
        return json(200, answer);
    }
    if (method == "GET" && path == "/devices") {
        Json list = Json::array();
        for (const auto& [id, device] : devices_) {
            // Only live devices of the caller's own account are listed; revoked or expired ones
            // drop out, and the caller finds itself marked "current".
            if (device.email != caller.email || device.endedAs)
                continue;
            Json item = Json::object();
            item["id"] = id;
            if (device.name)
                item["name"] = *device.name;
            item["current"] = id == caller.id;
            item["created_at"] = device.createdAt;
            list.push_back(item);
        }
        Json answer = Json::object();
        answer["devices"] = list;
        return json(200, answer);
    }
    // Only a live device of the caller's account can be revoked, the caller itself included;
    // unknown, foreign and already ended ids all answer 404.
    if (method == "DELETE" && path.rfind(devicesPrefix, 0) == 0) {
        const auto target = devices_.find(path.substr(std::string(devicesPrefix).size()));
        if (target == devices_.end() || target->second.email != caller.email ||
            target->second.endedAs)
            return error(404, "not_found");
        // The device is marked rather than erased, so deviceActive and later renewals still see it
        // ended as "revoked".
        target->second.endedAs = "revoked";
        note("device " + target->first + " signed out by device " + caller.id);
        return json(200, Json::object());
    }
    if (method == "POST" && path == "/devices/current/push")
        return registerPush(caller, body);
    if (method == "POST" && path == "/account/deletion/confirmation")
        return requestDeletion(caller, body);
    if (method == "POST" && path == "/account/deletion")
        return deleteAccount(caller, body);
    return std::nullopt;
}

ScriptedAnswer BackendStandIn::requestDeletion(const Device& caller, const Json& body) {
    // A refusal set by refuseDeletion comes first, even before an unconfirmed body is checked.
    if (!deletionRefusal_.empty())
        return error(deletionRefusalStatus_, deletionRefusal_);
    if (!confirmed(body))
        return error(400, "invalid_request");
    DeletionChallenge challenge;
    challenge.email = caller.email;
    // The code follows setLoginCode: the fixed login code when one is set ("123456" at first), a
    // fresh random code when it is empty.
    challenge.code = loginCode_.empty() ? deletionMailCode() : loginCode_;
    challenge.expires = std::chrono::steady_clock::now() + loginLifetime_;
    // Each request opens a new challenge; the account's earlier ones stay open until they are used
    // or found expired.
    const std::string id = randomSecret();
    deletionChallenges_[id] = challenge;
    // "link" stays empty because deletion is confirmed by code only.
    lastDeletionMail_ = SentMail{caller.email, id, challenge.code, {}};
    note("deletion mail to " + caller.email + ": code " + challenge.code + ", challenge " + id);
    Json answer = Json::object();
    answer["challenge_id"] = id;
    return json(200, answer);
}

ScriptedAnswer BackendStandIn::deleteAccount(const Device& caller, const Json& body) {
    if (!deletionRefusal_.empty())
        return error(deletionRefusalStatus_, deletionRefusal_);
    if (!confirmed(body))
        return error(400, "invalid_request");
    // A challenge of another account answers exactly like an unknown one.
    const auto challenge = deletionChallenges_.find(text(body, "challenge_id"));
    if (challenge == deletionChallenges_.end() || challenge->second.email != caller.email)
        return refusedDeletionCode();
    // Expired challenges are removed only here, when someone tries to use them.
    if (challenge->second.expires < std::chrono::steady_clock::now()) {
        deletionChallenges_.erase(challenge);
        return refusedDeletionCode();
    }
    // A wrong code leaves the challenge open: the user may correct a typo in the same dialog.
    if (text(body, "code") != challenge->second.code)
        return refusedDeletionCode();
    // A used challenge is erased, so repeating the same call with the same code answers the
    // refusal.
    deletionChallenges_.erase(challenge);
    accounts_.at(caller.email).deletionRequested = true;
    // The account is on its way out: every device of it is signed out, this one included.
    for (auto& [id, device] : devices_)
        if (device.email == caller.email && !device.endedAs)
            device.endedAs = "revoked";
    // Before setDeletionDeadline is called, the deadline is 30 days after now in UTC; after it,
    // the given value goes out as is, and none leaves "deadline_at" out.
    const std::optional<std::string> deadline =
        deletionDeadlineFixed_
            ? deletionDeadline_
            : account_access::isoTime(QDateTime::currentDateTimeUtc().addDays(deletionGraceDays));
    note("deletion of " + caller.email + " requested, deadline " + deadline.value_or("(none)"));
    Json answer = Json::object();
    if (deadline)
        answer["deadline_at"] = *deadline;
    return json(200, answer);
}

// An unknown e-mail gets an account first; the device has no installation id and no tokens here.
std::string BackendStandIn::addDevice(const std::string& email,
                                      const std::optional<std::string>& name, Json createdAt) {
    if (!accounts_.count(email))
        addAccount(email);
    Device device;
    device.id = randomSecret();
    device.email = email;
    device.name = name;
    // A null createdAt becomes now in milliseconds, such as 1700000000000; any other value goes
    // out in "/devices" unchanged.
    device.createdAt =
        createdAt.is_null() ? Json(QDateTime::currentMSecsSinceEpoch()) : std::move(createdAt);
    devices_[device.id] = device;
    note("device added: " + email + " on \"" + name.value_or("(no name)") + "\" as device " +
         device.id + ", created_at " + device.createdAt.dump());
    return device.id;
}

void BackendStandIn::setDiagnostics(const std::string& email, Json diagnostics) {
    // Setting diagnostics for an unknown e-mail creates the account with the defaults of
    // addAccount.
    if (!accounts_.count(email))
        addAccount(email);
    accounts_.at(email).diagnostics = std::move(diagnostics);
}

Json BackendStandIn::diagnostics(const std::string& email) const {
    const auto account = accounts_.find(email);
    // An unknown account answers null, the same as an account whose diagnostics were set to null.
    return account == accounts_.end() ? Json() : account->second.diagnostics;
}

bool BackendStandIn::deletionRequested(const std::string& email) const {
    const auto account = accounts_.find(email);
    // Unknown accounts count as not requested.
    return account != accounts_.end() && account->second.deletionRequested;
}

} // namespace lumivane::standin
