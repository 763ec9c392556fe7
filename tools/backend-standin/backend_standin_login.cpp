// The login endpoints: e-mail code or link, password, and QR.
#include "answers.h"
#include "backend_standin.h"

#include "common/crypto.h"

#include <QRandomGenerator>

#include <cstdio>
#include <regex>

namespace lumivane::standin {
namespace {

using answers::error;
using answers::json;
using answers::text;

// Code, expired request, unconfirmed link or QR and a wrong verifier all look the same to
// the caller, so nothing tells a guesser which part was wrong.
ScriptedAnswer notYet() {
    return error(400, "invalid_or_pending");
}

bool plausibleEmail(const std::string& email) {
    static const std::regex form(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
    return std::regex_match(email, form);
}

// Exactly 43 characters of the base64url alphabet, with no padding; 43 is the unpadded base64url
// length of 32 bytes.
bool urlSafe43(const std::string& value) {
    static const std::regex form("[A-Za-z0-9_-]{43}");
    return std::regex_match(value, form);
}

// bounded() gives a value from 0 to 999999, printed as six digits with leading zeros (4217 becomes
// "004217"). The 8-byte buffer holds the six digits and the terminating NUL.
std::string randomCode() {
    char code[8];
    std::snprintf(code, sizeof code, "%06u", QRandomGenerator::system()->bounded(1000000u));
    return code;
}

// "BCDF-GHJK": letters that are not mistaken for each other or for digits when read aloud.
std::string randomUserCode() {
    // The 20 letters leave out every vowel and Y. The size minus 1 excludes the string's NUL, so
    // indices run from 0 to 19. Eight letters with a dash after the fourth give 9 characters.
    static constexpr char alphabet[] = "BCDFGHJKLMNPQRSTVWXZ";
    std::string code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += '-';
        code += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)];
    }
    return code;
}

// The request counts as expired at the exact moment of expiry. The steady clock keeps changes to
// the wall clock from stretching or cutting short a login.
bool passed(std::chrono::steady_clock::time_point expires) {
    return expires <= std::chrono::steady_clock::now();
}

} // namespace

// Routing goes by path only; the HTTP method is not checked here.
std::optional<ScriptedAnswer> BackendStandIn::login(const std::string& path, const Json& body) {
    if (path == "/auth/email/request")
        return requestEmail(body);
    if (path == "/auth/email/verify")
        return verifyEmail(body);
    if (path == "/auth/password")
        return password(body);
    if (path == "/tv/request")
        return requestTv(body);
    if (path == "/tv/token")
        return tvToken(body);
    return std::nullopt;
}

// The random ID is both the challenge's key and the link's parameter. A scripted loginCode_
// replaces the random code when it is set. lastMail_ keeps only the newest mail, which is what
// "/last-code" and an empty "/email/confirm" use.
ScriptedAnswer BackendStandIn::requestEmail(const Json& body) {
    const std::string email = text(body, "email");
    const std::string codeChallenge = text(body, "code_challenge");
    if (!plausibleEmail(email) || !urlSafe43(codeChallenge))
        return error(400, "invalid_request");
    const std::string id = randomSecret();
    Challenge challenge;
    challenge.email = email;
    challenge.codeChallenge = codeChallenge;
    challenge.installationId = text(body, "installation_id");
    challenge.deviceName = text(body, "device_name");
    challenge.code = loginCode_.empty() ? randomCode() : loginCode_;
    challenge.expires = std::chrono::steady_clock::now() + loginLifetime_;
    challenges_[id] = challenge;
    lastMail_ =
        SentMail{email, id, challenge.code,
                 publicUrl(std::string(answers::controlPrefix) + "/email/confirm?challenge=" + id)};
    note("mail to " + email + ": code " + challenge.code + ", link " + lastMail_->link);
    Json answer = Json::object();
    answer["challenge_id"] = id;
    answer["expires_in"] = loginLifetime_.count();
    return json(200, answer);
}

// Unknown, expired, wrong-verifier and wrong-code requests all get the same notYet(). Only an
// expired challenge is erased, so a wrong code can be retried until expiry.
ScriptedAnswer BackendStandIn::verifyEmail(const Json& body) {
    const auto found = challenges_.find(text(body, "challenge_id"));
    if (found == challenges_.end())
        return notYet();
    if (passed(found->second.expires)) {
        challenges_.erase(found);
        return notYet();
    }
    const Challenge& challenge = found->second;
    // Only the page that made the verifier can finish the login, even one whose link was
    // confirmed in a mail client elsewhere.
    if (digest(text(body, "code_verifier")) != challenge.codeChallenge)
        return notYet();
    const std::string code = text(body, "code");
    // The literal code "poll" never matches a real code; it succeeds only once the link has been
    // confirmed through confirmEmailLink. Any other text must equal the challenge's code.
    const bool accepted = code == "poll" ? challenge.linkConfirmed : code == challenge.code;
    if (!accepted)
        return notYet();
    // The challenge is copied first because the reference points into the map element that erase
    // destroys.
    const Challenge used = challenge;
    challenges_.erase(found);
    return json(200, signIn(used.email, used.installationId, used.deviceName));
}

// Sign-in turned off gives 503. An unknown account, an account without a password, and a wrong
// password all give the same 401, and the empty check keeps an empty password from matching an
// account that has none.
ScriptedAnswer BackendStandIn::password(const Json& body) {
    if (!passwordLogin_)
        return error(503, "password_unavailable");
    const auto account = accounts_.find(text(body, "email"));
    if (account == accounts_.end() || account->second.password.empty() ||
        account->second.password != text(body, "password"))
        return error(401, "invalid_credentials");
    return json(200,
                signIn(account->first, text(body, "installation_id"), text(body, "device_name")));
}

// The device code names the request, and the separate random secret must accompany it when
// polling, so a leaked device code alone cannot finish the login. lastTvDeviceCode_ keeps only the
// newest request.
ScriptedAnswer BackendStandIn::requestTv(const Json& body) {
    const std::string installationId = text(body, "installation_id");
    if (installationId.empty())
        return error(400, "invalid_request");
    const std::string deviceCode = randomSecret();
    TvRequest request;
    request.deviceSecret = randomSecret();
    request.userCode = randomUserCode();
    request.verificationUri = publicUrl(std::string(answers::controlPrefix) +
                                        "/tv/confirm?user_code=" + request.userCode);
    request.installationId = installationId;
    request.expires = std::chrono::steady_clock::now() + loginLifetime_;
    tvRequests_[deviceCode] = request;
    lastTvDeviceCode_ = deviceCode;
    note("qr login: user code " + request.userCode + ", verification " + request.verificationUri);
    Json answer = Json::object();
    answer["verification_uri"] = request.verificationUri;
    answer["user_code"] = request.userCode;
    answer["expires_in"] = loginLifetime_.count();
    answer["device_code"] = deviceCode;
    answer["device_secret"] = request.deviceSecret;
    return json(200, answer);
}

// A missing or wrong secret, an expired request and an unconfirmed request look alike to the
// caller. Once confirmed, the poll signs in the confirming account under the device name "QR
// sign-in" and removes the request.
ScriptedAnswer BackendStandIn::tvToken(const Json& body) {
    const auto found = tvRequests_.find(text(body, "device_code"));
    if (found == tvRequests_.end() || found->second.deviceSecret != text(body, "device_secret"))
        return notYet();
    if (passed(found->second.expires)) {
        tvRequests_.erase(found);
        return notYet();
    }
    if (!found->second.confirmedBy)
        return notYet();
    const TvRequest used = found->second;
    tvRequests_.erase(found);
    return json(200, signIn(*used.confirmedBy, used.installationId, "QR sign-in"));
}

// An empty ID confirms the last mail's challenge. An expired challenge returns false but is left
// in place; verifyEmail erases it.
bool BackendStandIn::confirmEmailLink(const std::string& challengeId) {
    const std::string id = challengeId.empty() && lastMail_ ? lastMail_->challengeId : challengeId;
    const auto found = challenges_.find(id);
    if (found == challenges_.end() || passed(found->second.expires))
        return false;
    found->second.linkConfirmed = true;
    note("link confirmed elsewhere: " + found->second.email);
    return true;
}

// The account, or currentEmail() when the email is empty, must exist. An empty user code means the
// newest request. The first live match in map order is confirmed; expired matches are skipped, and
// false means nothing live matched.
bool BackendStandIn::confirmTvLogin(const std::string& userCode, const std::string& email) {
    const std::string account = email.empty() ? currentEmail() : email;
    if (!accounts_.count(account))
        return false;
    for (auto& [deviceCode, request] : tvRequests_) {
        const bool meant =
            userCode.empty() ? deviceCode == lastTvDeviceCode_ : request.userCode == userCode;
        if (!meant || passed(request.expires))
            continue;
        request.confirmedBy = account;
        note("qr code " + request.userCode + " confirmed by " + account);
        return true;
    }
    return false;
}

std::optional<TvLogin> BackendStandIn::lastTvLogin() const {
    const auto found = tvRequests_.find(lastTvDeviceCode_);
    if (found == tvRequests_.end())
        return std::nullopt;
    return TvLogin{found->second.userCode, found->second.verificationUri, found->first};
}

std::string BackendStandIn::publicUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port()) + path;
}

} // namespace lumivane::standin
