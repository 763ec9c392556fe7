#include "backend_standin.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "direct_request.h"
#include "domain/wireguard_config.h"
#include "platform/fake/memory_secure_store.h"
#include "services/client_api.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using standin::BackendStandIn;
using test::await;

constexpr const char* email = "user@example.com";

// The host handler returns this for any method other than "controlRequest", so such a call ends in
// NotImplementedError. The co_return is never reached; it only makes the body a coroutine that
// yields Json.
QCoro::Task<Json> notKnown(std::string method) {
    throw NotImplementedError(method);
    co_return Json();
}

// An already finished task for the revoked callback, which has nothing to await.
QCoro::Task<void> noWork() {
    co_return;
}

// The app's own client, through the host's direct requests, against the stand-in: its
// answers must read as the service's do, down to the sentence the user sees.
class BackendStandInClientTest : public ::testing::Test {
protected:
    BackendStandInClientTest()
        : hostChannel(messenger.host(), QStringLiteral("online.lumivane/vpn")) {
        EXPECT_TRUE(backend.start());
        backend.addAccount(email, "secret");
        DirectRequestSettings settings;
        settings.apiBase = backend.apiBase();
        settings.extraAuthorities = {backend.authority()};
        direct = std::make_unique<DirectRequest>(settings);
        // The handler captures this and dereferences direct on every call, so direct must be set
        // before any request is made and must outlive the channel's traffic.
        hostChannel.setAsyncMethodCallHandler([this](MethodCall call) -> QCoro::Task<Json> {
            if (call.method != "controlRequest")
                return notKnown(call.method);
            return direct->perform(call.arguments);
        });
        // ClientApi goes over appChannel, so its requests reach the host handler above only
        // through the Messenger.
        api = std::make_unique<ClientApi>(store, NativeVpn(appChannel));
    }
    ~BackendStandInClientTest() override {
        api.reset();
        test::drainEvents();
    }

    // Each call draws a new installation_id from randomSecret, so no two bodies share one.
    Json passwordBody() const {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = "secret";
        body["device_name"] = "Lumivane linux";
        body["installation_id"] = randomSecret();
        return body;
    }

    // Waits up to 15 s and returns the ApiError the call ends with; any other exception
    // propagates. If the call succeeds, a failure is recorded and an ApiError with code -1 is
    // returned, so the caller's own checks fail too instead of reading garbage.
    ApiError failureOf(QCoro::Task<Json> call) {
        try {
            await(std::move(call), 15s);
        } catch (const ApiError& e) {
            return e;
        }
        ADD_FAILURE() << "no ApiError";
        return ApiError("", -1);
    }

    BackendStandIn backend;
    Messenger messenger;
    MethodChannel hostChannel;
    MethodChannel appChannel{messenger.app(), QStringLiteral("online.lumivane/vpn")};
    std::unique_ptr<DirectRequest> direct;
    platform::MemorySecureStore store;
    std::unique_ptr<ClientApi> api;
};

TEST_F(BackendStandInClientTest, LoginRefusalsReadAsTheUserMessages) {
    Json poll = Json::object();
    const std::string verifier = randomSecret();
    Json mail = Json::object();
    mail["email"] = email;
    mail["code_challenge"] = digest(verifier);
    // A real challenge is requested first so that the poll case is refused for being unconfirmed,
    // not for naming an unknown challenge.
    poll["challenge_id"] =
        await(api->request("/auth/email/request", "POST", mail), 15s).value("challenge_id", "");
    poll["code_verifier"] = verifier;
    poll["code"] = "poll";
    Json badEmail = mail;
    // The address has no '@', so the request is refused as invalid input.
    badEmail["email"] = "user.example.com";

    struct Case {
        const char* name;
        std::string path;
        Json body;
        std::optional<bool> passwordLogin;
        const char* message;
    };
    Json wrongPassword = passwordBody();
    // Only the case of the first letter differs from the account's password, so the refusal also
    // shows that passwords are compared case-sensitively.
    wrongPassword["password"] = "Secret";
    const Case cases[] = {
        {"poll before the link", "/auth/email/verify", poll, std::nullopt,
         "Код неверный, истёк или ссылка ещё не подтверждена"},
        {"not an e-mail", "/auth/email/request", badEmail, std::nullopt,
         "Проверьте email или код и повторите попытку"},
        {"wrong password", "/auth/password", wrongPassword, std::nullopt,
         "Неверный email или пароль"},
        {"password sign-in off", "/auth/password", passwordBody(), false,
         "Вход по паролю временно недоступен. Используйте код из письма"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.passwordLogin)
            backend.setPasswordLogin(*c.passwordLogin);
        // The message compared is the one the client gives the user, not the server's error code.
        EXPECT_STREQ(failureOf(api->request(c.path, "POST", c.body)).what(), c.message);
    }
}

TEST_F(BackendStandInClientTest, ARevokedDeviceSignsTheClientOut) {
    int revokedCalls = 0;
    // Counts the calls, so the test can prove that a revoked session triggers the callback exactly
    // once.
    api->setOnRevoked([&]() -> QCoro::Task<void> {
        ++revokedCalls;
        return noWork();
    });
    // Signs in by password and saves the answer, so the following "/me" shows the saved
    // credentials are used.
    await(api->save(await(api->request("/auth/password", "POST", passwordBody()), 15s)));
    EXPECT_EQ(await(api->request("/me", "GET", std::nullopt, true), 15s).value("email", ""), email);

    ASSERT_TRUE(backend.deviceActive(backend.lastDeviceId()));
    backend.revokeDevice(backend.lastDeviceId());
    // After the revocation the same call must end in the sign-in-again sentence, with
    // session_state "revoked", a single callback, and the client signed out.
    const ApiError error = failureOf(api->request("/me", "GET", std::nullopt, true));
    EXPECT_STREQ(error.what(), "Войдите заново");
    EXPECT_EQ(error.sessionState, "revoked");
    EXPECT_EQ(revokedCalls, 1);
    EXPECT_FALSE(api->signedIn());
}

// The WireGuard slots follow the version rules written at the stand-in's WireGuard members, and
// every refusal reads as the user's sentence for it.
TEST_F(BackendStandInClientTest, WireGuardSlotsFollowTheirVersionRules) {
    // Two slots belong to the account; a second device is added so that one of them can later be
    // held by another device.
    backend.setWireGuardSlot(email, "7", "Нидерланды");
    backend.setWireGuardSlot(email, "8", "Финляндия");
    // addDevice returns the new device's id, which holdWireGuardSlot needs as the holder.
    const std::string other = backend.addDevice(email, "Ноутбук");
    await(api->save(backend.signIn(email)));
    const auto call = [&](const std::string& path, const char* method,
                          std::optional<Json> body = std::nullopt) {
        return await(api->request(path, method, body, true), 15s);
    };
    const auto refusal = [&](const std::string& path, std::optional<Json> body = std::nullopt) {
        return failureOf(api->request(path, "POST", body, true));
    };

    const Json list = call("/wireguard", "GET");
    EXPECT_EQ(list["account_id"], std::stoll(backend.accountId(email)));
    EXPECT_EQ(list["profiles"][0]["id"], 7);
    EXPECT_EQ(list["profiles"][0]["ownership"], (Json{{"state", "free"}}));
    EXPECT_NO_THROW(WireGuardConfig::parse(
        call("/wireguard/7/configuration", "GET")["configuration"].get<std::string>()));

    // The version returned with a claim is what a later release must quote.
    const Json claimed = call("/wireguard/7/claim", "POST");
    const std::string version = claimed["ownership"]["version"].get<std::string>();
    EXPECT_EQ(claimed["ownership"]["state"], "mine");
    EXPECT_EQ(call("/wireguard/7/claim", "POST"), claimed); // a repeated claim: the same version
    EXPECT_EQ(call("/wireguard", "GET")["profiles"][0]["ownership"]["version"], version);
    // This device already holds slot 7, so claiming slot 8 is refused with the one-slot-per-device
    // sentence.
    EXPECT_STREQ(refusal("/wireguard/8/claim").what(),
                 "На этом устройстве уже занят другой конфиг. Отключите VPN и освободите прежний "
                 "слот.");
    // Once slot 8 is held by the other device, the refusal names that device instead.
    backend.holdWireGuardSlot(email, "8", other);
    EXPECT_STREQ(refusal("/wireguard/8/claim").what(),
                 "Конфиг занят устройством «Ноутбук». Отключите WireGuard на нём и освободите "
                 "конфиг, затем попробуйте снова.");
    // Slot 9 was never set up, so only the error code is checked, not a sentence.
    const ApiError missing = refusal("/wireguard/9/claim");
    EXPECT_EQ(missing.error, "profile_not_found");

    // A release that quotes a version other than the current one is refused, and the slot keeps
    // its holder.
    const ApiError moved = refusal("/wireguard/7/release", Json{{"version", "wg-0"}});
    EXPECT_EQ(moved.error, "wireguard_binding_changed");
    EXPECT_EQ(backend.wireGuardHolder(email, "7"), backend.lastDeviceId());
    // A release body without any version is refused as malformed.
    EXPECT_EQ(refusal("/wireguard/7/release", Json::object()).error, "invalid_request");
    const Json free{{"ownership", Json{{"state", "free"}}}};
    // Both releases answer "free": a repeated release with the same version is accepted, not
    // refused.
    EXPECT_EQ(call("/wireguard/7/release", "POST", Json{{"version", version}}), free);
    EXPECT_EQ(call("/wireguard/7/release", "POST", Json{{"version", version}}), free);
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    const Json again = call("/wireguard/7/claim", "POST");
    EXPECT_NE(again["ownership"]["version"], version); // a version is never handed out twice
}

} // namespace
} // namespace lumivane
