#include "backend_standin.h"
#include "common/async.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/messenger.h"
#include "direct_request.h"
#include "platform/fake/memory_secure_store.h"
#include "services/client_api.h"
#include "support/await.h"
#include "support/scripted_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using standin::BackendStandIn;
using standin::ScriptedAnswer;
using test::await;

constexpr const char* vpnChannel = "online.lumivane/vpn";
constexpr const char* accountChanged = "Аккаунт изменился. Повторите действие.";

// Answers any host method other than "controlRequest". The unreachable co_return makes this a
// coroutine, so the NotImplementedError reaches the caller through the returned task when awaited,
// not at the call.
QCoro::Task<Json> notKnown(std::string method) {
    throw NotImplementedError(method);
    co_return Json();
}

// Gives callbacks that must return QCoro::Task<void> a task with nothing to do.
QCoro::Task<void> noWork() {
    co_return;
}

// Holds one forwarded call until the test completes the gate, then performs it. The request and
// arguments are by-value parameters, so nothing here refers back into the handler's frame while it
// waits.
QCoro::Task<Json> afterGate(Completer<> gate, DirectRequest direct, Json arguments) {
    co_await gate;
    auto performed = direct.perform(std::move(arguments));
    co_return co_await std::move(performed);
}

// The message and status of the ApiError `task` fails with.
template <typename T> ApiError failureOf(QCoro::Task<T> task) {
    // Waits up to 15 s. If the task succeeds instead, it records a test failure and returns a
    // placeholder with status -1, so callers can still read its fields.
    try {
        await(std::move(task), 15s);
    } catch (const ApiError& e) {
        return e;
    }
    ADD_FAILURE() << "no ApiError";
    return ApiError("", -1);
}

// Builds a scripted backend reply from a status and a raw body, which may be empty, non-JSON or
// deliberately malformed.
ScriptedAnswer answer(int status, std::string body) {
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// The app's client over a real channel to a host whose "controlRequest" performs the direct
// request against the backend stand-in on loopback.
class ClientApiTest : public ::testing::Test {
protected:
    ClientApiTest() : hostChannel(messenger.host(), QString::fromLatin1(vpnChannel)) {
        EXPECT_TRUE(backend.start());
        DirectRequestSettings settings;
        settings.apiBase = backend.apiBase();
        settings.extraAuthorities = {backend.authority()};
        // Withheld answers end here; the margin leaves a TLS handshake on a loaded machine
        // under sanitizers well inside it.
        settings.idleLimit = 1500ms;
        // Bounds a whole request at twice the idle limit.
        settings.wholeLimit = 3s;
        direct = std::make_unique<DirectRequest>(settings);
        // Counts each forwarded call. Only the first call to gatedPath is held, because the match
        // clears it, so a repeat of the same path after a renewal goes straight through.
        hostChannel.setAsyncMethodCallHandler([this](MethodCall call) -> QCoro::Task<Json> {
            if (call.method != "controlRequest")
                return notKnown(call.method);
            ++controlCalls;
            // A call without "path" yields null, which never equals a gated path.
            const Json path = call.arguments.value("path", Json());
            if (gatedPath && path == *gatedPath) {
                gatedPath.reset();
                return afterGate(gate, *direct, call.arguments);
            }
            return direct->perform(call.arguments);
        });
        // Created last, so the host handler is already in place before the client can send
        // anything.
        api = std::make_unique<ClientApi>(store, NativeVpn(appChannel));
    }
    // Drops the client first, then runs pending events so its queued work finishes while the
    // channels and the store still exist.
    ~ClientApiTest() override {
        api.reset();
        test::drainEvents();
    }

    // Signs a device in on the backend and stores its credentials in the client.
    Json signIn(const std::string& installationId = {}) {
        const Json record = backend.signIn("user@example.com", installationId);
        await(api->save(record));
        return record;
    }

    // Reads the access token of the client's current session record.
    std::string currentAccessToken() const {
        return api->session()->at("access_token").get<std::string>();
    }

    // Collects the request_id of every recorded body sent to path, in arrival order. A body
    // without one throws.
    std::vector<std::string> requestIdsOf(const std::string& path) const {
        std::vector<std::string> ids;
        for (const auto& r : backend.requests())
            if (r.path == path)
                ids.push_back(Json::parse(r.body).at("request_id").get<std::string>());
        return ids;
    }

    BackendStandIn backend;
    Messenger messenger;
    MethodChannel hostChannel;
    MethodChannel appChannel{messenger.app(), QString::fromLatin1(vpnChannel)};
    std::unique_ptr<DirectRequest> direct;
    // Path whose first controlRequest waits on gate. It is reset when it matches.
    std::optional<Json> gatedPath;
    Completer<> gate;
    int controlCalls = 0;
    // Declared before api, so it is destroyed after the client that uses it.
    platform::MemorySecureStore store;
    std::unique_ptr<ClientApi> api;
};

// Both calls leave with the same expired token, so both are refused, and they must wait on a
// single renewal.
TEST_F(ClientApiTest, TwoCallsRefusedWithTheSameTokenShareOneRenewal) {
    const Json record = signIn();
    backend.expireAccessTokens();

    auto first = api->request("/me", "GET", std::nullopt, true);
    auto second = api->request("/devices", "GET", std::nullopt, true);
    EXPECT_EQ(await(std::move(first), 15s)["email"], "user@example.com");
    EXPECT_TRUE(await(std::move(second), 15s)["devices"].is_array());

    // Each path is reached twice, refused and then repeated with the renewed token, while the
    // refresh runs once.
    EXPECT_EQ(backend.count("/auth/refresh"), 1);
    EXPECT_EQ(backend.count("/me"), 2);
    EXPECT_EQ(backend.count("/devices"), 2);
    EXPECT_NE(currentAccessToken(), record["access_token"].get<std::string>());
    // Stored before it became current, and the renewal marker is gone.
    EXPECT_EQ(Json::parse(store.value(QStringLiteral("session"))->toStdString()), *api->session());
    EXPECT_FALSE(store.value(QStringLiteral("pending-refresh")));
}

// The /devices call is held until /me has been refused and has renewed, so its refusal arrives for
// a token that is no longer current.
TEST_F(ClientApiTest, ARefusalAfterAnotherCallRenewedRepeatsWithoutRenewing) {
    signIn();
    backend.expireAccessTokens();
    gatedPath = "/devices";

    // Sent with the old token, but held before it reaches the backend.
    auto late = api->request("/devices", "GET", std::nullopt, true);
    EXPECT_EQ(await(api->request("/me", "GET", std::nullopt, true), 15s)["email"],
              "user@example.com");
    ASSERT_EQ(backend.count("/auth/refresh"), 1);

    // Releases /devices, still carrying the old token. The client repeats it with the token it
    // already has instead of renewing again.
    gate.complete();
    EXPECT_TRUE(await(std::move(late), 15s)["devices"].is_array());
    EXPECT_EQ(backend.count("/auth/refresh"), 1);
    EXPECT_EQ(backend.count("/devices"), 2);
}

// A new sign-in replaces the session while /me, sent with the first device's token, is held.
TEST_F(ClientApiTest, ARefusalForAnotherDevicesRecordIsAnAccountChange) {
    signIn();
    backend.expireAccessTokens();
    gatedPath = "/me";
    auto late = api->request("/me", "GET", std::nullopt, true);
    // Signed in again as another device while the call was on its way.
    await(api->save(backend.signIn("user@example.com")));
    gate.complete();

    // The refusal belongs to a record that is no longer current. The call fails with status 0 and
    // no renewal is attempted for either device.
    const ApiError error = failureOf(std::move(late));
    EXPECT_STREQ(error.what(), accountChanged);
    EXPECT_EQ(error.status, 0);
    EXPECT_EQ(backend.count("/auth/refresh"), 0);
}

// With zero lifetime the renewed token is already expired when the repeat uses it.
TEST_F(ClientApiTest, TheRepeatAfterARenewalIsNeverRenewedAgain) {
    signIn();
    backend.expireAccessTokens();
    // The repeat is refused as well: the caller gets that answer, with one renewal only.
    backend.setAccessLifetime(0s);
    const ApiError error = failureOf(api->request("/me", "GET", std::nullopt, true));
    EXPECT_EQ(error.status, 401);
    EXPECT_STREQ(error.what(), "Войдите заново");
    EXPECT_EQ(backend.count("/auth/refresh"), 1);
    EXPECT_EQ(backend.count("/me"), 2);
}

// Simulates a client that lost a refresh answer. The pending-refresh marker left in the store lets
// the next client instance resend the refresh under the same request_id.
TEST_F(ClientApiTest, ARenewalCutOffBeforeItsAnswerWasStoredIsRepeatedWithTheSameId) {
    const Json record = signIn();
    backend.expireAccessTokens();
    backend.withholdAnswers("/auth/refresh");

    // The backend rotates the tokens, but the answer never arrives (the app "crashes").
    auto cutOff = api->request("/me", "GET", std::nullopt, true);
    ASSERT_TRUE(test::processUntil([&] { return backend.count("/auth/refresh") == 1; }));
    EXPECT_THROW(await(std::move(cutOff), 15s), ApiError);
    ASSERT_TRUE(store.value(QStringLiteral("pending-refresh")));

    // The next start, on the same store.
    backend.withholdAnswers("/auth/refresh", false);
    // Replacing the pointer destroys the old client. The new one shares only the store.
    api = std::make_unique<ClientApi>(store, NativeVpn(appChannel));
    await(api->load());
    EXPECT_EQ(await(api->request("/me", "GET", std::nullopt, true), 15s)["email"],
              "user@example.com");

    const auto ids = requestIdsOf("/auth/refresh");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(backend.count("/auth/reconcile"), 0);
    EXPECT_NE(currentAccessToken(), record["access_token"].get<std::string>());
    EXPECT_FALSE(store.value(QStringLiteral("pending-refresh")));
}

// A marker whose fingerprint does not match the current refresh token is ignored, so its old id is
// not reused.
TEST_F(ClientApiTest, ARenewalForANewRefreshTokenTakesAFreshId) {
    signIn();
    // A marker left by a renewal of some other refresh token.
    store.set(QStringLiteral("pending-refresh"),
              QStringLiteral(R"({"fingerprint":"other","request_id":"old-id"})"));
    backend.expireAccessTokens();
    await(api->request("/me", "GET", std::nullopt, true), 15s);
    const auto ids = requestIdsOf("/auth/refresh");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], "old-id");
    // Same length as the generated installation id checked below.
    EXPECT_EQ(ids[0].size(), 43u);
}

// When the refresh is refused with a plain 401, reconcile is tried only if the stored installation
// id has the valid form. Both invalid cases fail with the refresh's own error and keep the
// session.
TEST_F(ClientApiTest, APlainRefusalOfTheRenewalTriesReconcileOnlyWithValidIdentifiers) {
    struct Case {
        const char* name;
        std::optional<std::string> storedInstallation; // nothing: the one the device signed in with
        bool reconciles;
    };
    const Case cases[] = {
        {"matching installation", std::nullopt, true},
        {"installation id too short", std::string(42, 'a'), false},
        {"installation id with a bad character", std::string(42, 'a') + "=", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string installation = randomSecret();
        backend.clearRequests();
        signIn(installation);
        store.set(QStringLiteral("installation-id"),
                  QString::fromStdString(c.storedInstallation.value_or(installation)));
        backend.expireAccessTokens();
        backend.answerNext("/auth/refresh", answer(401, R"({"error":"unauthorized"})"));

        auto call = api->request("/me", "GET", std::nullopt, true);
        if (c.reconciles) {
            EXPECT_EQ(await(std::move(call), 15s)["email"], "user@example.com");
            EXPECT_EQ(backend.count("/auth/reconcile"), 1);
            // Reconcile reuses the request_id of the refused refresh.
            EXPECT_EQ(requestIdsOf("/auth/reconcile"), requestIdsOf("/auth/refresh"));
        } else {
            const ApiError error = failureOf(std::move(call));
            EXPECT_STREQ(error.what(), "Не удалось обновить вход. Повторим автоматически.");
            EXPECT_EQ(error.status, 401);
            EXPECT_FALSE(error.sessionState);
            EXPECT_EQ(backend.count("/auth/reconcile"), 0);
            EXPECT_TRUE(api->signedIn());
        }
    }
}

// For both session states the renewal is answered with that state. The client then removes the
// session, the marker and the WireGuard cache before the callback runs.
TEST_F(ClientApiTest, ARevokedOrExpiredSessionClearsTheCredentialsAndCallsBack) {
    for (const std::string state : {"revoked", "expired"}) {
        SCOPED_TRACE(state);
        int revokedCalls = 0;
        bool signedInDuringCallback = true;
        api->setOnRevoked([&]() -> QCoro::Task<void> {
            ++revokedCalls;
            signedInDuringCallback = api->signedIn();
            return noWork();
        });
        const Json record = signIn();
        // Seeds the cache so its removal can be checked.
        store.set(QStringLiteral("wireguard-account-v1"), QStringLiteral("{}"));
        backend.expireAccessTokens();
        backend.revokeDevice(record["device_id"].get<std::string>(), state);

        const ApiError error = failureOf(api->request("/me", "GET", std::nullopt, true));
        EXPECT_STREQ(error.what(), "Войдите заново");
        EXPECT_EQ(error.status, 401);
        EXPECT_EQ(error.sessionState, state);
        EXPECT_EQ(revokedCalls, 1);
        EXPECT_FALSE(signedInDuringCallback);
        EXPECT_FALSE(api->signedIn());
        for (const char* key : {"session", "pending-refresh", "wireguard-account-v1"})
            EXPECT_FALSE(store.value(QString::fromLatin1(key))) << key;
    }
}

// With 20 ms store latency, load, save and clear overlap. The expected log shows them applied in
// call order, and the later clear leaves no session.
TEST_F(ClientApiTest, AClearQueuedBehindASaveWinsAndAnEarlierLoadAppliesNothing) {
    const Json stored = backend.signIn("user@example.com");
    store.set(QStringLiteral("session"), QString::fromStdString(stored.dump()));
    store.setLatency(20ms);

    auto loading = api->load();
    auto saving = api->save(backend.signIn("user@example.com"));
    auto clearing = api->clear();
    await(std::move(loading));
    await(std::move(saving));
    await(std::move(clearing));

    EXPECT_FALSE(api->signedIn());
    EXPECT_FALSE(store.value(QStringLiteral("session")));
    // The load only reads, so the log holds the save's cache removal and session write, then the
    // clear's three removals.
    const QStringList expected = {QStringLiteral("remove wireguard-account-v1"),
                                  QStringLiteral("write session"), QStringLiteral("remove session"),
                                  QStringLiteral("remove pending-refresh"),
                                  QStringLiteral("remove wireguard-account-v1")};
    EXPECT_EQ(store.log(), expected);
}

// A record for the same device, differing only in its access token, keeps the cache. A different
// device's record removes it.
TEST_F(ClientApiTest, SavingAnotherDeviceDropsTheWireGuardCache) {
    const Json first = signIn();
    struct Case {
        const char* name;
        Json record;
        bool cacheKept;
    };
    Json sameDevice = first;
    sameDevice["access_token"] = "renewed";
    const Case cases[] = {
        {"same device", sameDevice, true},
        {"other device", backend.signIn("user@example.com"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.set(QStringLiteral("wireguard-account-v1"), QStringLiteral("{}"));
        await(api->save(c.record));
        EXPECT_EQ(store.value(QStringLiteral("wireguard-account-v1")).has_value(), c.cacheKept);
        EXPECT_EQ(*api->session(), c.record);
    }
}

// Both a non-JSON text and a JSON array fail the load with FormatError and leave the client signed
// out.
TEST_F(ClientApiTest, ASavedSessionThatIsNotAnObjectFailsTheLoad) {
    for (const char* saved : {"not json", "[1]"}) {
        store.set(QStringLiteral("session"), QString::fromLatin1(saved));
        EXPECT_THROW(await(api->load()), FormatError) << saved;
        EXPECT_FALSE(api->signedIn());
    }
}

TEST_F(ClientApiTest, LogoutUnregistersTheDeviceAndForgetsTheCredentials) {
    const Json record = signIn();
    await(api->logout(), 15s);
    EXPECT_FALSE(backend.deviceActive(record["device_id"].get<std::string>()));
    EXPECT_FALSE(api->signedIn());
    EXPECT_FALSE(store.value(QStringLiteral("session")));
}

TEST_F(ClientApiTest, LogoutWithTheBackendDownClearsLocallyAndReportsTheFailure) {
    signIn();
    backend.stop();
    const ApiError error = failureOf(api->logout());
    EXPECT_STREQ(error.what(), "Не удалось получить ответ Lumivane. Повторите попытку.");
    EXPECT_EQ(error.status, 503);
    EXPECT_FALSE(api->signedIn());
    EXPECT_FALSE(store.value(QStringLiteral("session")));
}

TEST_F(ClientApiTest, AnswersBecomeObjectsOrReadyMessages) {
    struct Case {
        std::string path;
        ScriptedAnswer reply;
        std::optional<Json> value;
        std::string message = {};
        int status = 0;
        std::optional<std::string> code = {};
        std::optional<std::string> sessionState = {};
    };
    // An empty 200 body becomes {}, and a 302 with {} is accepted. Non-object or unparsable bodies
    // give the generic message with the HTTP status. Only a string "error" is kept as the code,
    // and only renewal paths carry a session state.
    const Case cases[] = {
        {"/updates", answer(200, ""), Json::object()},
        {"/updates", answer(200, R"({"a":[1]})"), Json::parse(R"({"a":[1]})")},
        {"/updates", answer(302, "{}"), Json::object()},
        {"/updates",
         answer(200, "[1,2]"),
         {},
         "Не удалось получить ответ Lumivane. Повторите попытку.",
         200},
        {"/updates",
         answer(500, "<html>oops</html>"),
         {},
         "Не удалось получить ответ Lumivane. Повторите попытку.",
         500},
        {"/updates",
         answer(500, R"({"error":"strange"})"),
         {},
         "Ошибка сервера (500)",
         500,
         "strange"},
        {"/updates", answer(500, R"({"error":5})"), {}, "Ошибка сервера (500)", 500},
        // Nested deep enough to exhaust the stack when the answer is later copied or compared.
        {"/updates",
         answer(200, "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"),
         {},
         "Не удалось получить ответ Lumivane. Повторите попытку.",
         200},
        {"/updates", answer(404, "{}"), {}, "Ошибка сервера (404)", 404},
        {"/auth/password",
         answer(429, R"({"error":"rate_limited"})"),
         {},
         "Слишком много попыток. Подождите перед повтором",
         429,
         "rate_limited"},
        {"/auth/password",
         answer(401, R"({"error":"invalid_credentials"})"),
         {},
         "Неверный email или пароль",
         401,
         "invalid_credentials"},
        {"/wireguard/a/claim",
         answer(409, R"({"error":"wireguard_device_busy","device_name":"MacBook"})"),
         {},
         "Конфиг занят устройством «MacBook». Отключите WireGuard на нём и освободите конфиг, "
         "затем попробуйте снова.",
         409,
         "wireguard_device_busy"},
        {"/wireguard/a/claim",
         answer(409, R"({"error":"wireguard_device_busy"})"),
         {},
         "Конфиг занят другим устройством. Отключите WireGuard на нём и освободите конфиг, затем "
         "попробуйте снова.",
         409,
         "wireguard_device_busy"},
        {"/auth/refresh",
         answer(401, R"({"error":"unauthorized"})"),
         {},
         "Не удалось обновить вход. Повторим автоматически.",
         401,
         "unauthorized"},
        {"/auth/reconcile",
         answer(401, R"({"error":"unauthorized","session_state":"expired"})"),
         {},
         "Войдите заново",
         401,
         "unauthorized",
         "expired"},
        // Only renewals carry a session state.
        {"/me",
         answer(401, R"({"error":"unauthorized","session_state":"revoked"})"),
         {},
         "Войдите заново",
         401,
         "unauthorized"},
    };
    for (const auto& c : cases) {
        // Labels each case with its path and body.
        SCOPED_TRACE(c.path + " " + c.reply.body);
        backend.answerNext(c.path, c.reply);
        // Unauthenticated POST with an empty object, so the scripted answer is what the client
        // sees.
        auto call = api->request(c.path, "POST", Json::object());
        if (c.value) {
            EXPECT_EQ(await(std::move(call), 15s), *c.value);
            continue;
        }
        const ApiError error = failureOf(std::move(call));
        // Compares the message as text, since ApiError::what() returns a C string.
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.error, c.code);
        EXPECT_EQ(error.sessionState, c.sessionState);
    }
}

// The stored "too-short" id is rejected and replaced. Two overlapping calls share one generated id
// and one store write.
TEST_F(ClientApiTest, InstallationIdIsMadeOnceAndKept) {
    store.set(QStringLiteral("installation-id"), QStringLiteral("too-short"));
    auto first = api->installationId();
    auto second = api->installationId();
    const std::string id = await(std::move(first));
    EXPECT_EQ(await(std::move(second)), id);
    EXPECT_EQ(id.size(), 43u);
    EXPECT_EQ(store.value(QStringLiteral("installation-id"))->toStdString(), id);
    EXPECT_EQ(store.log().count(QStringLiteral("write installation-id")), 1);

    // A new client on the same store reads back the same id.
    ClientApi restarted(store, NativeVpn(appChannel));
    EXPECT_EQ(await(restarted.installationId()), id);
}

// Same client over a ScriptedHost, so each kind of channel failure and the exact arguments sent
// can be checked.
TEST(ClientApiChannelTest, ChannelFailuresAreToldApartByKind) {
    Messenger messenger;
    test::ScriptedHost host(messenger.host(), QString::fromLatin1(vpnChannel));
    MethodChannel channel(messenger.app(), QString::fromLatin1(vpnChannel));
    platform::MemorySecureStore store;
    ClientApi api(store, NativeVpn(channel));

    // A channel error from the host gives a connectivity message with status 0, unlike a failed
    // reply.
    host.fail("controlRequest", "lumivane", "Ошибка");
    ApiError error = failureOf(api.request("/me"));
    EXPECT_STREQ(
        error.what(),
        "Не удалось связаться с сервисом Lumivane. Проверьте интернет и повторите попытку.");
    EXPECT_EQ(error.status, 0);

    host.notImplemented("controlRequest");
    error = failureOf(api.request("/me"));
    EXPECT_STREQ(error.what(), "Не удалось запустить сетевой модуль Lumivane. Перезапустите "
                               "приложение и повторите попытку.");

    // A reply without "status" counts as 503.
    host.reply("controlRequest", Json{{"body", "{}"}});
    error = failureOf(api.request("/me"));
    EXPECT_STREQ(error.what(), "Ошибка сервера (503)");
    EXPECT_EQ(error.status, 503);

    // What was sent: the token of an authenticated call, the body as JSON text.
    host.reply("controlRequest", Json{{"status", 200}, {"body", ""}});
    // A minimal record is enough for an authenticated call to carry "a" as its token.
    await(api.save(Json{{"access_token", "a"}, {"refresh_token", "r"}, {"device_id", "d"}}));
    await(api.request("/devices/current/push", "POST", Json{{"token", "x"}}, true));
    const Json sent = host.calls().back().arguments;
    EXPECT_EQ(sent["path"], "/devices/current/push");
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["body"], R"({"token":"x"})");
    EXPECT_EQ(sent["token"], "a");
    await(api.request("/updates"));
    // An unauthenticated call without a body sends null for both token and body.
    EXPECT_TRUE(host.calls().back().arguments["token"].is_null());
    EXPECT_TRUE(host.calls().back().arguments["body"].is_null());
}

} // namespace
} // namespace lumivane

namespace lumivane {
namespace {

// Fixture for the per-session WireGuard cache held by ClientApi.
class ClientApiWireGuardCache : public ClientApiTest {
protected:
    // One listed slot: its id, its state, and an ownership object with its own state.
    static Json profile(int id, const char* state, const char* ownership) {
        return Json{{"id", id}, {"state", state}, {"ownership", Json{{"state", ownership}}}};
    }
    // Writes an update bound to the current session record.
    void cache(WireGuardCacheUpdate update) { await(api->cacheWireGuard(api->session(), update)); }
    // Reads the cached configurations, assuming a cache exists.
    Json configurations() { return (*await(api->wireGuardCache()))["configurations"]; }
};

// Configurations are kept only for slots in the last list that are not busy. Slot ids and sizes
// are checked, and the cache belongs to the session it was written for.
TEST_F(ClientApiWireGuardCache, KeepsConfigurationsOfListedSlotsForThisDeviceOnly) {
    EXPECT_FALSE(await(api->wireGuardCache())); // signed out
    signIn();
    const Json list = Json::array({profile(7, "available", "free"), profile(8, "available", "busy"),
                                   profile(9, "preparing", "free")});
    cache({list, std::nullopt, std::nullopt, false});
    cache({std::nullopt, std::string("7"), std::string("[Interface] seven"), true});
    // Slot 8 is listed but busy, so its configuration is dropped. Slot 9 is kept although it is
    // still preparing.
    cache({std::nullopt, std::string("8"), std::string("[Interface] eight"), true}); // busy
    cache({std::nullopt, std::string("9"), std::string("[Interface] nine"), false});
    EXPECT_EQ(configurations(), (Json{{"7", "[Interface] seven"}, {"9", "[Interface] nine"}}));

    // A new list drops what is no longer available.
    cache({Json::array({profile(7, "available", "mine")}), std::nullopt, std::nullopt, false});
    EXPECT_EQ(configurations(), (Json{{"7", "[Interface] seven"}}));

    // Leading zeros, zero, path pieces and an empty id are all refused.
    for (const char* slot : {"07", "0", "7/../x", ""}) {
        SCOPED_TRACE(slot);
        EXPECT_THROW(cache({std::nullopt, std::string(slot), std::string("x"), false}),
                     FormatError);
    }
    // A configuration of 65537 characters is refused.
    EXPECT_THROW(cache({std::nullopt, std::string("7"), std::string(65537, 'x'), false}),
                 FormatError);

    // Another device's session (a new sign-in) starts without the previous cache.
    const CredentialsRecord before = api->session();
    signIn();
    EXPECT_FALSE(await(api->wireGuardCache()));
    // An update written with the earlier record is ignored once that record is no longer current.
    await(api->cacheWireGuard(before, {list, std::nullopt, std::nullopt, false}));
    EXPECT_FALSE(await(api->wireGuardCache())); // written for a session no longer current
}

} // namespace
} // namespace lumivane
