#include "account_access.h"
#include "backend_standin.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "domain/node.h"
#include "domain/update_choice.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using standin::BackendStandIn;

constexpr const char* email = "user@example.com";

// An HTTP answer reduced to what the tests compare: the status code and the parsed JSON body.
struct Reply {
    int status = 0;
    Json body;

    // Yields "" for a body that is not an object or has no "error", so a success compares equal to
    // an empty expected error.
    std::string error() const { return body.is_object() ? body.value("error", "") : ""; }
};

// The stand-in as the service would be met on the wire: real HTTPS requests on loopback,
// trusting only the authority it made.
class BackendStandInTest : public ::testing::Test {
protected:
    // start() must succeed before port() or apiBase() are used.
    BackendStandInTest() {
        EXPECT_TRUE(backend.start());
        // Without this a system proxy could take the loopback requests.
        network.setProxy(QNetworkProxy::NoProxy);
        backend.addAccount(email, "secret");
    }

    // Sends one request and blocks, running the event loop, until the reply finishes. The body is
    // sent as JSON, and the token, if any, goes as a bearer Authorization header.
    Reply send(const std::string& method, const QUrl& url, const std::optional<Json>& body = {},
               const std::string& token = {}) {
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({backend.authority()});
        request.setSslConfiguration(tls);
        // HTTP/2 is switched off, so every exchange here uses HTTP/1.1.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.empty())
            request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
        // Without a body an empty payload is sent, as the GET requests need.
        const QByteArray data = body ? QByteArray::fromStdString(body->dump()) : QByteArray();
        // The unique_ptr owns the reply and deletes it when send returns.
        std::unique_ptr<QNetworkReply> reply(
            network.sendCustomRequest(request, QByteArray::fromStdString(method), data));
        // If the reply is not finished within 10 s a failure is recorded, but the status and body
        // are still read from the unfinished reply.
        EXPECT_TRUE(test::processUntil([&] { return reply->isFinished(); }, 10s));
        Reply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray text = reply->readAll();
        // An empty reply becomes an empty object so that error() and value() work on it. A body
        // that is not JSON makes Json::parse throw.
        result.body = text.isEmpty() ? Json::object() : Json::parse(text.toStdString());
        return result;
    }

    // An endpoint below the API base.
    Reply api(const std::string& path, const Json& body, const std::string& token = {}) {
        QUrl url = backend.apiBase();
        // The path is appended to the base's own path, so a prefix in the API base is kept.
        url.setPath(url.path() + QString::fromStdString(path));
        return send("POST", url, body, token);
    }
    // An endpoint below the API base as a signed-in device calls it.
    Reply call(const std::string& method, const std::string& path, const std::string& token,
               const std::optional<Json>& body = {}) {
        QUrl url = backend.apiBase();
        url.setPath(url.path() + QString::fromStdString(path));
        return send(method, url, body, token);
    }
    Reply me(const std::string& token) {
        QUrl url = backend.apiBase();
        url.setPath(url.path() + QStringLiteral("/me"));
        return send("GET", url, std::nullopt, token);
    }
    // A control call; `target` is the path below "/_standin" with its query.
    Reply control(const std::string& method, const std::string& target,
                  const std::optional<Json>& body = {}) {
        // Control calls go to the server root, outside the API base; the test of the refused
        // control calls shows the same path below the base answers 404.
        return send(method, QUrl(QString::fromStdString(root() + "/_standin" + target)), body);
    }
    std::string root() const { return "https://127.0.0.1:" + std::to_string(backend.port()); }

    // A page's e-mail login start: its verifier stays with the page, the challenge goes out.
    struct EmailLogin {
        // Generated when the login is made; only its digest leaves the page, in requestCode.
        std::string verifier = randomSecret();
        std::string challengeId;
    };
    EmailLogin requestCode(const std::string& address = email) {
        EmailLogin login;
        Json body = Json::object();
        body["email"] = address;
        body["code_challenge"] = digest(login.verifier);
        body["device_name"] = "Lumivane linux";
        body["installation_id"] = randomSecret();
        const Reply reply = api("/auth/email/request", body);
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        login.challengeId = reply.body.value("challenge_id", "");
        return login;
    }
    Reply verify(const EmailLogin& login, const std::string& code,
                 std::optional<std::string> verifier = {}) {
        Json body = Json::object();
        body["challenge_id"] = login.challengeId;
        body["code_verifier"] = verifier.value_or(login.verifier);
        body["code"] = code;
        return api("/auth/email/verify", body);
    }
    // Reads the code of the last login mail through the control surface; "" if none was mailed.
    std::string lastCode() { return control("GET", "/last-code").body["mail"].value("code", ""); }

    Json requestTv() {
        Json body = Json::object();
        body["installation_id"] = randomSecret();
        const Reply reply = api("/tv/request", body);
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body;
    }
    Reply tvToken(const std::string& deviceCode, const std::string& deviceSecret) {
        Json body = Json::object();
        body["device_code"] = deviceCode;
        body["device_secret"] = deviceSecret;
        return api("/tv/token", body);
    }

    Reply password(const std::string& typed) {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = typed;
        body["device_name"] = "Lumivane linux";
        body["installation_id"] = randomSecret();
        return api("/auth/password", body);
    }

    // A sign-in answer must carry an access token, a refresh token and a device id, each 43
    // characters long, together with the account's e-mail.
    static void expectCredentials(const Reply& reply) {
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        for (const char* key : {"access_token", "refresh_token", "device_id"})
            EXPECT_EQ(reply.body.value(key, "").size(), 43u) << key;
        EXPECT_EQ(reply.body.value("email", ""), email);
    }

    BackendStandIn backend;
    QNetworkAccessManager network;
};

// Each case starts its own challenge, so a refused attempt never affects the next case.
TEST_F(BackendStandInTest, ACodeSignsInOnlyWithTheVerifierOfItsChallenge) {
    struct Case {
        const char* name;
        bool ownVerifier;
        bool rightCode;
        int status;
    };
    const Case cases[] = {
        {"own verifier and the mailed code", true, true, 200},
        {"another page's verifier", false, true, 400},
        {"a wrong code", true, false, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EmailLogin login = requestCode();
        const std::string code = lastCode();
        ASSERT_EQ(code.size(), 6u);
        // Picks a six-digit code other than the mailed one: if the mail said "000000" the typed
        // code is "000001", otherwise "000000".
        const std::string typed = c.rightCode ? code : code == "000000" ? "000001" : "000000";
        const Reply reply =
            verify(login, typed, c.ownVerifier ? std::nullopt : std::optional(randomSecret()));
        // After a success the code is checked again and must be refused, as the comment below
        // says.
        if (c.status == 200) {
            expectCredentials(reply);
            // Used up: the same code never signs in twice.
            EXPECT_EQ(verify(login, code).error(), "invalid_or_pending");
        } else {
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(reply.error(), "invalid_or_pending");
        }
    }
}

TEST_F(BackendStandInTest, APollSignsInOnceTheMailedLinkWasOpenedElsewhere) {
    const EmailLogin login = requestCode();
    // A poll before the link is opened is refused with the same error as a wrong code.
    EXPECT_EQ(verify(login, "poll").error(), "invalid_or_pending");

    // The link the mail carries, as a mail client on another device would open it; the log
    // has the same line a mail would carry.
    const Json mail = control("GET", "/last-code").body["mail"];
    EXPECT_EQ(mail.value("challenge_id", ""), login.challengeId);
    const std::string link = mail.value("link", "");
    const std::string mailed =
        std::string("mail to ") + email + ": code " + mail.value("code", "") + ", link " + link;
    // The log must hold the mail line exactly once, in the same form as the mail itself.
    EXPECT_EQ(std::count(backend.log().begin(), backend.log().end(), mailed), 1) << mailed;
    // Opening the link is what confirms the challenge and lets a later poll succeed.
    EXPECT_EQ(send("GET", QUrl(QString::fromStdString(link))).status, 200);

    // The link alone is not enough: the poll still needs this page's verifier.
    EXPECT_EQ(verify(login, "poll", randomSecret()).error(), "invalid_or_pending");
    // With this page's own verifier the same poll now signs in.
    expectCredentials(verify(login, "poll"));
}

TEST_F(BackendStandInTest, ExpiredCodesAndQrRequestsAreRefused) {
    // A lifetime of zero makes every challenge and TV request expire at once, until it is set
    // again.
    backend.setLoginLifetime(0s);
    const EmailLogin login = requestCode();
    const std::string code = lastCode();
    // An expired mail is not confirmed: the control answers 404, as when nothing was mailed.
    EXPECT_EQ(control("POST", "/email/confirm").status, 404);
    EXPECT_EQ(verify(login, code).error(), "invalid_or_pending");

    const Json tv = requestTv();
    // The zero lifetime also shows in the TV request's expires_in.
    EXPECT_EQ(tv.value("expires_in", -1), 0);
    EXPECT_EQ(control("POST", "/tv/confirm").status, 404);
    // The expired TV request is refused even with its own device code and secret.
    EXPECT_EQ(tvToken(tv.value("device_code", ""), tv.value("device_secret", "")).error(),
              "invalid_or_pending");
}

TEST_F(BackendStandInTest, AQrLoginNeedsTheConfirmationAndItsExactDeviceCodeAndSecret) {
    const Json tv = requestTv();
    const std::string code = tv.value("device_code", "");
    const std::string secret = tv.value("device_secret", "");
    const std::string userCode = tv.value("user_code", "");
    // Before confirmation, the right code and secret get only the pending refusal.
    EXPECT_EQ(tvToken(code, secret).error(), "invalid_or_pending");

    // Confirmed on the phone through the address the QR code shows.
    const std::string uri = tv.value("verification_uri", "");
    EXPECT_NE(uri.find(userCode), std::string::npos);
    // Opening the verification address confirms the request for that user code.
    EXPECT_EQ(send("GET", QUrl(QString::fromStdString(uri))).status, 200);

    // A second, unconfirmed request supplies a real secret and device code that belong to
    // something else.
    const Json other = requestTv();
    struct Case {
        const char* name;
        std::string deviceCode;
        std::string deviceSecret;
    };
    const Case wrong[] = {
        {"another secret", code, randomSecret()},
        {"another request's secret", code, other.value("device_secret", "")},
        {"the unconfirmed request", other.value("device_code", ""),
         other.value("device_secret", "")},
        {"no secret", code, ""},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.name);
        const Reply reply = tvToken(c.deviceCode, c.deviceSecret);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.error(), "invalid_or_pending");
    }
    // Only the confirmed request's own code and secret sign in, and only once: the second exchange
    // is refused.
    expectCredentials(tvToken(code, secret));
    EXPECT_EQ(tvToken(code, secret).error(), "invalid_or_pending");
}

TEST_F(BackendStandInTest, PasswordSignInAnswersItsErrorsAndCanBeSwitchedOff) {
    struct Case {
        const char* name;
        std::optional<bool> enabled; // set through the control surface first
        const char* typed;
        int status;
        const char* error;
    };
    // The cases run in order and the switch persists between them: the fourth case sets nothing
    // and is still off from the third. Switched off, even a wrong password gets 503, so the switch
    // is checked before the password.
    const Case cases[] = {
        {"right password", std::nullopt, "secret", 200, ""},
        {"wrong password", std::nullopt, "Secret", 401, "invalid_credentials"},
        {"switched off, right password", false, "secret", 503, "password_unavailable"},
        {"switched off, wrong password", std::nullopt, "wrong", 503, "password_unavailable"},
        {"switched on again", true, "secret", 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enabled) {
            Json body = Json::object();
            body["enabled"] = *c.enabled;
            EXPECT_EQ(control("POST", "/password", body).status, 200);
        }
        const Reply reply = password(c.typed);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.error(), c.error);
        if (c.status == 200)
            expectCredentials(reply);
    }
}

TEST_F(BackendStandInTest, MeCarriesTheAccessSetThroughTheControlSurface) {
    // Signs in once; the same token is used for every "/me" below.
    const std::string token = password("secret").body.value("access_token", "");
    // Taken once before the cases, so every time comparison uses the same instant.
    const auto now = QDateTime::currentDateTimeUtc();
    // Parses an ISO timestamp from the access object; a missing or malformed one gives an invalid
    // QDateTime.
    const auto at = [](const Json& access, const char* key) {
        return QDateTime::fromString(QString::fromStdString(access.value(key, "")), Qt::ISODate);
    };
    const auto used = [](const Json& access) {
        return access.value("upload_bytes", 0LL) + access.value("download_bytes", 0LL);
    };
    struct Case {
        const char* preset;
        Json patch;
        std::function<void(const Json& access)> check;
    };
    // Each case posts a preset and a patch; the patch is applied on top of the preset. A case
    // without a check only verifies the fields common to all presets.
    const Case cases[] = {
        {"active", Json::object(),
         [&](const Json& access) {
             EXPECT_LT(used(access), access.value("total_bytes", 0LL));
             EXPECT_GT(at(access, "expires_at"), now);
             EXPECT_TRUE(access["capabilities"].value("wireguard_available", false));
         }},
        {"blocked", Json::object(), nullptr},
        {"inactive", Json::object(), nullptr},
        {"expired", Json::object(),
         [&](const Json& access) {
             EXPECT_LT(at(access, "expires_at"), now);
             EXPECT_FALSE(access["capabilities"].value("wireguard_available", true));
         }},
        {"traffic_exhausted", Json::object(),
         [&](const Json& access) {
             EXPECT_GE(used(access), access.value("total_bytes", 0LL));
             EXPECT_GT(at(access, "traffic_reset_at"), now);
         }},
        // Expired with WireGuard still on, and a key removed by a null.
        {"expired", Json::parse(R"({"capabilities":{"wireguard_available":true,
                                    "wireguard_traffic_unlimited":null}})"),
         [&](const Json& access) {
             // The patch overrides the expired preset's own false value and removes the key it
             // sets to null, while keys it does not name stay.
             EXPECT_TRUE(access["capabilities"].value("wireguard_available", false));
             EXPECT_FALSE(access["capabilities"].contains("wireguard_traffic_unlimited"));
             EXPECT_TRUE(access["capabilities"].contains("purchase_allowed"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.patch.dump());
        Json body = Json::object();
        body["preset"] = c.preset;
        body["access"] = c.patch;
        ASSERT_EQ(control("POST", "/access", body).status, 200);
        const Reply reply = me(token);
        ASSERT_EQ(reply.status, 200);
        const Json& access = reply.body["access"];
        // The reported state always equals the preset's name.
        EXPECT_EQ(access.value("state", ""), c.preset);
        for (const char* key : {"expires_at", "updated_at", "traffic_reset_at"})
            EXPECT_TRUE(at(access, key).isValid()) << key;
        EXPECT_TRUE(access["capabilities"].is_object());
        if (c.check)
            c.check(access);
    }

    // A patch alone changes only what it names.
    ASSERT_EQ(control("POST", "/access", Json::parse(R"({"access":{"download_bytes":7}})")).status,
              200);
    // The patch below posts no preset, so the state from the last case, "expired", must survive.
    EXPECT_EQ(me(token).body["access"].value("download_bytes", 0), 7);
    EXPECT_EQ(me(token).body["access"].value("state", ""), "expired");

    const Json servers = Json::parse(
        R"([{"uri":"vless://b831381d-6324-4d53-ad4f-8cda48b30811@127.0.0.1:9443?security=tls#One","name":"One"}])");
    Json replaced = Json::object();
    replaced["servers"] = servers;
    // Posting only servers replaces the list and leaves the access patched above as it was.
    ASSERT_EQ(control("POST", "/access", replaced).status, 200);
    EXPECT_EQ(me(token).body["servers"], servers);
    EXPECT_EQ(me(token).body["access"].value("download_bytes", 0), 7);
}

TEST_F(BackendStandInTest, TheAccountServersAreLinksTheAppAccepts) {
    // Every default server link must be readable by the app's own Node::parse, with the display
    // name the server entry gives.
    const Json servers = me(password("secret").body.value("access_token", "")).body["servers"];
    ASSERT_FALSE(servers.empty());
    for (const Json& server : servers) {
        SCOPED_TRACE(server.dump());
        const Node node = Node::parse(server.value("uri", ""));
        EXPECT_EQ(node.name(), server.value("name", ""));
    }
}

TEST_F(BackendStandInTest, RevokingThisDeviceFailsItsCallsTheWayTheClientRenews) {
    // Runs once per session_state; each pass signs in two more devices, so the last one signed in
    // is the one revoked.
    for (const std::string state : {"revoked", "expired"}) {
        SCOPED_TRACE(state);
        const Json kept = password("secret").body;
        const Json revoked = password("secret").body;
        Json body = Json::object();
        body["session_state"] = state;
        // No device named: the one signed in last.
        const Reply answer = control("POST", "/revoke", body);
        EXPECT_EQ(answer.body.value("device_id", ""), revoked.value("device_id", ""));

        // A call with the revoked token gets a bare "unauthorized" without any session_state.
        const Reply call = me(revoked.value("access_token", ""));
        EXPECT_EQ(call.status, 401);
        EXPECT_EQ(call.body, Json::parse(R"({"error":"unauthorized"})"));
        Json renewal = Json::object();
        renewal["refresh_token"] = revoked.value("refresh_token", "");
        renewal["request_id"] = randomSecret();
        // Only the refresh answer carries the session_state, which tells the client whether to
        // sign in again.
        const Reply renewed = api("/auth/refresh", renewal);
        EXPECT_EQ(renewed.status, 401);
        EXPECT_EQ(renewed.error(), "unauthorized");
        EXPECT_EQ(renewed.body.value("session_state", ""), state);

        // The device signed in first keeps working, so only one device is revoked.
        EXPECT_EQ(me(kept.value("access_token", "")).status, 200);
    }
}

TEST_F(BackendStandInTest, ControlCallsRefuseWhatTheyCannotDo) {
    struct Case {
        const char* method;
        const char* target;
        std::optional<Json> body;
        int status;
    };
    // Malformed bodies answer 400; an unknown account, device, user code or target, and a confirm
    // with nothing mailed, answer 404.
    const Case cases[] = {
        {"POST", "/access", Json::parse(R"({"preset":"paused"})"), 400},
        {"POST", "/access", Json::parse(R"({"email":"nobody@example.com"})"), 404},
        {"POST", "/access", Json::parse(R"({"access":[1]})"), 400},
        {"POST", "/revoke", Json::parse(R"({"device_id":"unknown"})"), 404},
        {"POST", "/revoke", Json::parse(R"({"session_state":"paused"})"), 400},
        {"POST", "/password", Json::object(), 400},
        {"POST", "/email/confirm", std::nullopt, 404}, // nothing mailed yet
        {"POST", "/tv/confirm?user_code=BCDF-GHJK", std::nullopt, 404},
        {"POST", "/devices", Json::parse(R"({"email":"nobody@example.com"})"), 404},
        {"POST", "/devices", Json::parse(R"({"created_at":true})"), 400},
        {"POST", "/devices", Json::parse(R"({"name":5})"), 400},
        {"GET", "/devices", std::nullopt, 404},
        {"POST", "/diagnostics", Json::object(), 400},
        {"POST", "/diagnostics", Json::parse(R"({"connection_diagnostics":{}})"), 400},
        {"POST", "/deletion", Json::parse(R"({"refuse":5})"), 400},
        {"POST", "/deletion", Json::parse(R"({"refuse":"x","status":200})"), 400},
        {"POST", "/deletion", Json::parse(R"({"deadline_at":1})"), 400},
        {"GET", "/nothing", std::nullopt, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        EXPECT_EQ(control(c.method, c.target, c.body).status, c.status);
    }
    // Below the API base the same path is no control call.
    QUrl inside = backend.apiBase();
    inside.setPath(inside.path() + QStringLiteral("/_standin/state"));
    // The control surface exists only at the server root, so below the API base the same path is
    // unknown.
    EXPECT_EQ(send("GET", inside).status, 404);
}

TEST_F(BackendStandInTest, DevicesListsTheAccountsDevicesWithThisOneCurrent) {
    const Json own = password("secret").body;
    const std::string token = own.value("access_token", "");
    // The other account gets a device first, so the list must leave it out.
    backend.addAccount("other@example.com");
    ASSERT_EQ(control("POST", "/devices", Json::parse(R"({"email":"other@example.com"})")).status,
              200);
    struct Case {
        Json added;       // the control call's body
        Json createdAt;   // as "/devices" must carry it
        const char* name; // nullptr: no "name"
    };
    // created_at is passed through as given, whether a number, a timestamp or any other string. A
    // null name removes the key, and an absent name gets a default one.
    const Case cases[] = {
        {Json::parse(R"({"name":"Pixel","created_at":0})"), 0, "Pixel"},
        {Json::parse(R"({"name":null,"created_at":"2026-03-05T09:07:00Z"})"),
         "2026-03-05T09:07:00Z", nullptr},
        {Json::parse(R"({"created_at":"вчера"})"), "вчера", "Lumivane Android"},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        const Reply added = control("POST", "/devices", c.added);
        ASSERT_EQ(added.status, 200) << added.body.dump();
        ids.push_back(added.body.value("device_id", ""));
    }
    const Reply reply = call("GET", "/devices", token);
    ASSERT_EQ(reply.status, 200);
    const Json& devices = reply.body["devices"];
    // This device and the three added; the other account's device is not listed.
    ASSERT_EQ(devices.size(), 4u) << devices.dump();
    const auto find = [&](const std::string& id) {
        return std::find_if(devices.begin(), devices.end(),
                            [&](const Json& d) { return d.value("id", "") == id; });
    };
    const auto self = find(own.value("device_id", ""));
    ASSERT_NE(self, devices.end());
    EXPECT_TRUE(self->value("current", false));
    // The signed-in device's created_at is in milliseconds since the epoch and must lie within a
    // minute of now.
    EXPECT_NEAR(double((*self)["created_at"].get<qint64>()),
                double(QDateTime::currentMSecsSinceEpoch()), 60'000.0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].added.dump());
        const auto device = find(ids[i]);
        ASSERT_NE(device, devices.end());
        EXPECT_FALSE(device->value("current", true));
        // The stored value is compared as JSON, so its type must be kept as it was given.
        EXPECT_EQ((*device)["created_at"], cases[i].createdAt);
        if (cases[i].name)
            EXPECT_EQ(device->value("name", ""), cases[i].name);
        else
            EXPECT_FALSE(device->contains("name"));
    }
}

TEST_F(BackendStandInTest, DeletingAnotherDeviceEndsItAndUnknownOnesAreRefused) {
    const std::string token = password("secret").body.value("access_token", "");
    const Json other = password("secret").body;
    backend.addAccount("other@example.com");
    const std::string foreign =
        control("POST", "/devices", Json::parse(R"({"email":"other@example.com"})"))
            .body.value("device_id", "");

    // Deleting the account's other device ends its session at once and leaves only this device in
    // the list.
    EXPECT_EQ(call("DELETE", "/devices/" + other.value("device_id", ""), token).status, 200);
    EXPECT_EQ(me(other.value("access_token", "")).status, 401);
    EXPECT_EQ(call("GET", "/devices", token).body["devices"].size(), 1u);
    // The deleted device, an unknown id and another account's device all answer the same 404, so
    // nothing shows whether a foreign id exists.
    for (const std::string& id : {other.value("device_id", ""), std::string("unknown"), foreign}) {
        SCOPED_TRACE(id);
        const Reply refused = call("DELETE", "/devices/" + id, token);
        EXPECT_EQ(refused.status, 404);
        EXPECT_EQ(refused.error(), "not_found");
    }
    // The refused delete left the other account's device untouched.
    EXPECT_TRUE(backend.deviceActive(foreign));
}

TEST_F(BackendStandInTest, AccountDeletionNeedsTheMailedCodeOfItsChallenge) {
    // Each call signs in a new device and returns its access token.
    const auto signIn = [&] { return password("secret").body.value("access_token", ""); };
    std::string token = signIn();
    const auto confirmation = [&](const Json& body) {
        return call("POST", "/account/deletion/confirmation", token, body);
    };
    const auto remove = [&](const std::string& challenge, const std::string& code) {
        Json body = Json::object();
        body["confirm"] = true;
        body["challenge_id"] = challenge;
        body["code"] = code;
        return call("POST", "/account/deletion", token, body);
    };
    // A body without confirm is refused before any challenge is issued.
    EXPECT_EQ(confirmation(Json::object()).error(), "invalid_request");

    // An expired challenge is refused even with its code.
    backend.setLoginLifetime(0s);
    const std::string expired =
        confirmation(Json::parse(R"({"confirm":true})")).body.value("challenge_id", "");
    const std::string expiredCode = backend.lastDeletionMail()->code;
    // The lifetime is set back before the valid challenge is issued.
    backend.setLoginLifetime(600s);
    backend.setLoginCode({});

    const Reply issued = confirmation(Json::parse(R"({"confirm":true})"));
    ASSERT_EQ(issued.status, 200);
    const std::string challenge = issued.body.value("challenge_id", "");
    // The control surface reports the deletion mail separately from the login mail.
    const Json mailed = control("GET", "/last-code").body["deletion"];
    ASSERT_TRUE(mailed.is_object());
    EXPECT_EQ(mailed.value("challenge_id", ""), challenge);
    EXPECT_EQ(mailed.value("email", ""), email);
    const std::string code = mailed.value("code", "");
    ASSERT_EQ(code.size(), 6u);
    // The mailed code must also appear in a log line that mentions deletion.
    EXPECT_NE(std::find_if(backend.log().begin(), backend.log().end(),
                           [&](const std::string& line) {
                               return line.find(code) != std::string::npos &&
                                      line.find("deletion") != std::string::npos;
                           }),
              backend.log().end());

    // A six-digit code other than the mailed one: "111111" if the mail said "000000", otherwise
    // "000000".
    const std::string wrong = code == "000000" ? "111111" : "000000";
    struct Case {
        const char* what;
        std::string challenge;
        std::string code;
    };
    // All four refusals answer the same 400 error, so the answer does not reveal which part was
    // wrong.
    const Case refused[] = {
        {"wrong code", challenge, wrong},
        {"no code", challenge, ""},
        {"unknown challenge", "unknown", code},
        {"expired challenge", expired, expiredCode},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const Reply reply = remove(c.challenge, c.code);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.error(), "invalid_deletion_confirmation");
    }
    // None of the refused attempts requested the deletion.
    EXPECT_FALSE(backend.deletionRequested(email));

    // A wrong code left the challenge open; the right one grants the deletion.
    const Reply granted = remove(challenge, code);
    ASSERT_EQ(granted.status, 200) << granted.body.dump();
    const QDateTime deadline = QDateTime::fromString(
        QString::fromStdString(granted.body.value("deadline_at", "")), Qt::ISODate);
    // The deadline lies more than 29 days ahead.
    EXPECT_GT(deadline, QDateTime::currentDateTimeUtc().addDays(29));
    EXPECT_TRUE(backend.deletionRequested(email));
    // A granted deletion also ends the session that asked for it.
    EXPECT_EQ(me(token).status, 401);

    // A used challenge is gone.
    token = signIn();
    // After a new sign-in the used challenge and its code are refused.
    EXPECT_EQ(remove(challenge, code).error(), "invalid_deletion_confirmation");
}

TEST_F(BackendStandInTest, TheDeletionEndpointsAnswerAsTheControlSurfaceSays) {
    const std::string token = password("secret").body.value("access_token", "");
    // Sets the control first, then asks for a code; a refused confirmation request is returned as
    // it is, otherwise the mailed code is used to request the deletion.
    const auto deleteWith = [&](const Json& setting) {
        EXPECT_EQ(control("POST", "/deletion", setting).status, 200);
        const Reply issued = call("POST", "/account/deletion/confirmation", token,
                                  Json::parse(R"({"confirm":true})"));
        // A refusal already stops the confirmation request, so no deletion request is made.
        if (issued.status != 200)
            return issued;
        Json body = Json::object();
        body["confirm"] = true;
        body["challenge_id"] = issued.body.value("challenge_id", "");
        body["code"] = backend.lastDeletionMail()->code;
        return call("POST", "/account/deletion", token, body);
    };
    struct Case {
        Json setting;
        int status;
        Json answer;
    };
    // The cases run in order: a refusal stays until a later setting clears it with null. Its
    // status defaults to 503 unless the setting gives one. The deadline given to the control comes
    // back unchanged.
    const Case cases[] = {
        {Json::parse(R"({"refuse":"deletion_unavailable"})"), 503,
         Json::parse(R"({"error":"deletion_unavailable"})")},
        {Json::parse(R"({"refuse":"verified_email_required","status":403})"), 403,
         Json::parse(R"({"error":"verified_email_required"})")},
        // Granted again, with a deadline of 23:30 UTC on the first of May, then with none.
        {Json::parse(R"({"refuse":null,"deadline_at":"2026-05-01T23:30:00Z"})"), 200,
         Json::parse(R"({"deadline_at":"2026-05-01T23:30:00Z"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.dump());
        const Reply reply = deleteWith(c.setting);
        EXPECT_EQ(reply.status, c.status);
        // The whole body is compared, so a refusal carries nothing but its error.
        EXPECT_EQ(reply.body, c.answer);
    }
    // A refusal set while a code is out refuses the deletion itself too; lifted, the same code
    // works, here without a deadline.
    const std::string again = password("secret").body.value("access_token", "");
    ASSERT_EQ(
        call("POST", "/account/deletion/confirmation", again, Json::parse(R"({"confirm":true})"))
            .status,
        200);
    Json body = Json::object();
    body["confirm"] = true;
    body["challenge_id"] = backend.lastDeletionMail()->challengeId;
    body["code"] = backend.lastDeletionMail()->code;
    // The refusal is set after the code was issued and still stops the deletion itself.
    ASSERT_EQ(
        control("POST", "/deletion", Json::parse(R"({"refuse":"deletion_unavailable"})")).status,
        200);
    // Clearing both fields lets the same challenge and code through.
    EXPECT_EQ(call("POST", "/account/deletion", again, body).error(), "deletion_unavailable");
    ASSERT_EQ(
        control("POST", "/deletion", Json::parse(R"({"refuse":null,"deadline_at":null})")).status,
        200);
    // With the deadline cleared the granted answer is an empty object.
    const Reply without = call("POST", "/account/deletion", again, body);
    EXPECT_EQ(without.status, 200);
    EXPECT_EQ(without.body, Json::object());
}

TEST_F(BackendStandInTest, MeCarriesTheDiagnosticsAndMobileCapabilitiesSetThroughControl) {
    const std::string token = password("secret").body.value("access_token", "");
    Json answer = me(token).body;
    // By default the diagnostics are an empty array and both mobile capabilities are true.
    EXPECT_EQ(answer["connection_diagnostics"], Json::array());
    EXPECT_TRUE(answer["access"]["capabilities"].value("bs_megafon_yota", false));
    EXPECT_TRUE(answer["access"]["capabilities"].value("bs_full", false));
    // Diagnostics name servers by the ids "/me" gives them.
    std::set<std::string> ids;
    for (const Json& server : answer["servers"])
        ids.insert(server.value("id", ""));
    EXPECT_EQ(ids, (std::set<std::string>{"nl-1", "de-1", "fi-1"}));

    // Diagnostics are stored as posted: entries for the same server are kept, and a checked_at
    // that is no timestamp is not refused.
    const Json diagnostics = Json::parse(R"([
        {"server_id":"nl-1","checked_at":"2026-03-05T09:07:00Z","status":"ok"},
        {"server_id":"nl-1","checked_at":"2026-03-05T09:08:00Z","status":"degraded"},
        {"server_id":"de-1","checked_at":"soon","status":"probe_failed"}])");
    Json set = Json::object();
    set["connection_diagnostics"] = diagnostics;
    ASSERT_EQ(control("POST", "/diagnostics", set).status, 200);
    // A capability patch sets one key to false and removes the other with null.
    ASSERT_EQ(control("POST", "/access",
                      Json::parse(R"({"access":{"capabilities":{"bs_megafon_yota":false,
                                                                 "bs_full":null}}})"))
                  .status,
              200);
    answer = me(token).body;
    EXPECT_EQ(answer["connection_diagnostics"], diagnostics);
    EXPECT_FALSE(answer["access"]["capabilities"].value("bs_megafon_yota", true));
    EXPECT_FALSE(answer["access"]["capabilities"].contains("bs_full"));

    // A null removes the field from "/me" altogether, instead of giving an empty array.
    ASSERT_EQ(
        control("POST", "/diagnostics", Json::parse(R"({"connection_diagnostics":null})")).status,
        200);
    EXPECT_FALSE(me(token).body.contains("connection_diagnostics"));
}

TEST(BackendStandInControl, AnswersLoopbackPeersOnly) {
    // Tests reach the stand-in only over loopback, so the refusal of other peers is checked on
    // the decision the connection makes from its peer address.
    struct Case {
        const char* peer;
        bool allowed;
    };
    // The whole 127/8 range, IPv6 loopback and IPv4-mapped loopback are allowed; private,
    // unspecified and other global addresses are refused.
    const Case cases[] = {
        {"127.0.0.1", true},        {"127.3.2.1", true},     {"::1", true},
        {"::ffff:127.0.0.1", true}, {"192.168.1.20", false}, {"10.0.0.1", false},
        {"::ffff:10.0.0.1", false}, {"2001:db8::1", false},  {"0.0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackendStandIn::controlAllowedFrom(QHostAddress(QString::fromLatin1(c.peer))),
                  c.allowed)
            << c.peer;
    // A default-constructed, null address is refused too.
    EXPECT_FALSE(BackendStandIn::controlAllowedFrom(QHostAddress()));
}

// The manifests the demo and the tests switch between, as the app's own reading sees them.
TEST_F(BackendStandInTest, UpdateManifestsAreSwitchedByTheControlCall) {
    // An installed version 0.1.0, so a higher offered version counts as an update.
    const UpdateInstall install{"linux", "direct", "x86_64", "0.1.0", 1};
    const UpdateLinks links{"lumivane.online", {}, {}, {}};
    QUrl updates = backend.apiBase();
    updates.setPath(updates.path() + QStringLiteral("/updates"));

    // The default manifest offers nothing for this install.
    EXPECT_FALSE(chooseUpdate(backend.updateManifest(), install, links));
    Json offer = Json::object();
    offer["manifest"] = "offer";
    offer["version"] = "0.3.0";
    // Switching to the offer manifest with a version; the app then reads it from the "/updates"
    // endpoint as it would in use.
    EXPECT_EQ(control("POST", "/updates", offer).status, 200);
    const Reply served = send("GET", updates);
    EXPECT_EQ(served.status, 200);
    // The served body is re-serialized and read by the app's own chooseUpdate.
    const auto found = chooseUpdate(served.body.dump(), install, links);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->url, "https://lumivane.online/downloads/linux/lumivane_0.3.0-2_amd64.deb");

    for (const char* name : {"broken", "too-large"}) {
        SCOPED_TRACE(name);
        Json body = Json::object();
        body["manifest"] = name;
        EXPECT_EQ(control("POST", "/updates", body).status, 200);
        EXPECT_THROW(chooseUpdate(backend.updateManifest(), install, links), FormatError);
    }
    Json unknown = Json::object();
    unknown["manifest"] = "sometimes";
    // An unknown manifest name is refused and leaves nothing switched.
    EXPECT_EQ(control("POST", "/updates", unknown).status, 400);
}

TEST_F(BackendStandInTest, WebsitePaymentShowsInTheNextMe) {
    const std::string token = backend.signIn(email).value("access_token", "");
    // The tariff before had used up its traffic, and then ran out.
    backend.patchAccess(email, *standin::account_access::preset("traffic_exhausted",
                                                                QDateTime::currentDateTimeUtc()));
    // The second patch applies on top of the first preset, so the counters stay used up while the
    // state is expired.
    backend.patchAccess(email, Json{{"state", "expired"}, {"expires_at", "2020-01-01T00:00:00Z"}});

    const Reply tariffs = call("GET", "/tariffs", token);
    ASSERT_EQ(tariffs.status, 200);
    // The default tariffs are compared with what defaultTariffs builds for the same site.
    EXPECT_EQ(tariffs.body["tariffs"], BackendStandIn::defaultTariffs("lumivane.online"));
    EXPECT_EQ(call("GET", "/tariffs", "").status, 401);

    // A payment for an unknown account is refused with 404.
    EXPECT_EQ(control("POST", "/payment", Json{{"email", "nobody@example.com"}}).status, 404);
    // A 30-day payment turns the account active and starts a new traffic cycle.
    ASSERT_EQ(control("POST", "/payment", Json{{"code", "S100"}, {"days", 30}}).status, 200);
    const Json access = me(token).body["access"];
    EXPECT_EQ(access["state"], "active");
    const QDateTime expires = QDateTime::fromString(
        QString::fromStdString(access["expires_at"].get<std::string>()), Qt::ISODate);
    // The new term and the traffic reset both lie more than 29 days ahead.
    EXPECT_GT(expires, QDateTime::currentDateTimeUtc().addDays(29));
    // A fresh cycle: nothing of the old counters says the new tariff is used up.
    EXPECT_EQ(access["upload_bytes"], 0);
    EXPECT_EQ(access["download_bytes"], 0);
    const QDateTime resets = QDateTime::fromString(
        QString::fromStdString(access["traffic_reset_at"].get<std::string>()), Qt::ISODate);
    EXPECT_GT(resets, QDateTime::currentDateTimeUtc().addDays(29));

    // The tariff list can be replaced with an empty array, but a non-array is refused.
    ASSERT_EQ(control("POST", "/tariffs", Json{{"tariffs", Json::array()}}).status, 200);
    EXPECT_EQ(call("GET", "/tariffs", token).body["tariffs"], Json::array());
    EXPECT_EQ(control("POST", "/tariffs", Json{{"tariffs", 1}}).status, 400);
}

TEST_F(BackendStandInTest, DayPassOfferStopsOnceHidden) {
    const std::string token = backend.signIn(email).value("access_token", "");
    // Not offered until the control says so, so other demos never meet the dialog.
    EXPECT_EQ(call("GET", "/marketing/vad2000", token).body["eligible"], false);
    // offered must be a boolean, so a string is refused.
    EXPECT_EQ(control("POST", "/vad2000", Json{{"offered", "yes"}}).status, 400);
    ASSERT_EQ(
        control("POST", "/vad2000", Json{{"offered", true}, {"has_day_purchase", true}}).status,
        200);
    const Reply offer = call("GET", "/marketing/vad2000", token);
    ASSERT_EQ(offer.status, 200);
    EXPECT_EQ(offer.body["eligible"], true);
    EXPECT_EQ(offer.body["has_day_purchase"], true);
    EXPECT_EQ(offer.body["plans"].size(), 2u);
    // A refused hide changes nothing.
    ASSERT_EQ(control("POST", "/vad2000", Json{{"offered", true}, {"refuse_hide", true}}).status,
              200);
    // With refuse_hide on, the hide answers 503 and the offer stays eligible.
    EXPECT_EQ(call("POST", "/marketing/vad2000/hide", token, Json::object()).status, 503);
    EXPECT_EQ(call("GET", "/marketing/vad2000", token).body["eligible"], true);
    // Posting without refuse_hide lets the next hide through, so the flag does not carry over from
    // the earlier control call.
    ASSERT_EQ(control("POST", "/vad2000", Json{{"offered", true}}).status, 200);
    EXPECT_EQ(call("POST", "/marketing/vad2000/hide", token, Json::object()).status, 200);
    EXPECT_EQ(call("GET", "/marketing/vad2000", token).body["eligible"], false);
    // Without a token the offer endpoint answers 401.
    EXPECT_EQ(call("GET", "/marketing/vad2000", "").status, 401);
}

} // namespace
} // namespace lumivane
