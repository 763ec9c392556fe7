#include "support/wireguard_fixture.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::processUntil;

standin::ScriptedAnswer answerOf(int status, const char* body) {
    standin::ScriptedAnswer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

class WireGuardSlotsTest : public test::WireGuardFixture {
protected:
    // A binding of this device with one slot to release, as a stop leaves it.
    void storePendingBinding(const std::string& slot, const std::string& version) {
        Json binding = Json::object();
        binding["owner"] = deviceId();
        binding["account"] = backend.accountId(email);
        binding["installation"] = installation();
        binding["pending"] = true;
        binding["releases"] = Json::array({Json{{"slot", slot}, {"version", version}}});
        store.set(QString::fromLatin1(bindingKey), QString::fromStdString(binding.dump()));
    }

    std::optional<std::string> ensureFailure() {
        try {
            await(runtime->ensureReleased(*api), 2s);
        } catch (const ApiError& e) {
            EXPECT_EQ(e.error, std::optional<std::string>("wireguard_release_pending"));
            return std::string(e.what());
        }
        return std::nullopt;
    }
};

TEST_F(WireGuardSlotsTest, ClaimThenStopReleasesTheSlot) {
    signIn();
    auto& wg = makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(backend.wireGuardHolder(email, "7"), deviceId());
    const auto version = backend.wireGuardVersion(email, "7");
    const auto binding = stored(bindingKey);
    ASSERT_TRUE(binding);
    EXPECT_EQ((*binding)["releases"], Json::array({Json{{"slot", "7"}, {"version", *version}}}));
    EXPECT_EQ((*binding)["pending"], false);
    EXPECT_FALSE(store.value(claimKey));
    // The host received the binding with the access token, so it can release by itself.
    const auto calls = vpn.calls();
    const auto sent = std::find_if(calls.rbegin(), calls.rend(), [](const MethodCall& c) {
        return c.method == "wireguardBinding";
    });
    ASSERT_NE(sent, calls.rend());
    EXPECT_EQ(sent->arguments, (Json{{"slot", "7"},
                                     {"version", *version},
                                     {"token", (*api->session())["access_token"]},
                                     {"owner", deviceId()}}));

    await(wg.stop(api.get()));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    EXPECT_FALSE(store.value(bindingKey));
    EXPECT_FALSE(store.value("wireguard-origin-v1"));
    EXPECT_EQ(vpn.calls().back().arguments, (Json{{"clear", true}}));
    EXPECT_NO_THROW(await(wg.ensureReleased(*api)));
}

TEST_F(WireGuardSlotsTest, LocalConnectWhileBoundReleasesTheAccountSlot) {
    signIn();
    auto& wg = makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(settled());
    await(connectLocal());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    EXPECT_FALSE(wg.accountOrigin());
    EXPECT_TRUE(wg.holdsConnection());
}

TEST_F(WireGuardSlotsTest, RefusedClaimStopsTheTunnelWithoutARelease) {
    signIn();
    const std::string other = backend.addDevice(email, "Ноутбук");
    backend.holdWireGuardSlot(email, "7", other);
    auto& wg = makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(processUntil([&] { return wg.claimError().has_value(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(*wg.claimError(), "Конфиг занят устройством «Ноутбук». Отключите WireGuard на нём "
                                "и освободите конфиг, затем попробуйте снова.");
    EXPECT_FALSE(wg.holdsConnection());
    EXPECT_EQ(backend.wireGuardHolder(email, "7"), other);
    for (const auto& path : requestedPaths())
        EXPECT_FALSE(path.ends_with("/release")) << path;
}

// The claim request went out, then the user logs out before its answer: the stop turns the
// claim into a search for that slot, which is released once the claim has landed.
TEST_F(WireGuardSlotsTest, LogoutWhileTheClaimIsUnansweredReleasesItsSlot) {
    signIn();
    auto& wg = makeRuntime();
    gate = Completer<>();
    gateSuffix = "/claim";
    await(connectAccount("7"));
    ASSERT_TRUE(processUntil([&] {
        const auto claim = stored(claimKey);
        return claim && claim->value("sent", false);
    }));
    bool loggedOut = false;
    std::string failure;
    // As the sign-out does it: stop, wait for the release, then sign out.
    const auto logout = [&]() -> QCoro::Task<void> {
        try {
            auto stopping = wg.stop(api.get());
            co_await std::move(stopping);
            auto releasing = wg.ensureReleased(*api);
            co_await std::move(releasing);
            auto leaving = api->logout();
            co_await std::move(leaving);
            loggedOut = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    };
    logout();
    ASSERT_TRUE(processUntil([&] { return vpn.count("wireguardDisconnect") >= 2; }));
    gate->complete(); // the claim reaches the service now
    ASSERT_TRUE(processUntil([&] { return loggedOut || !failure.empty(); }));
    EXPECT_TRUE(loggedOut) << failure;
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    EXPECT_FALSE(store.value(bindingKey));
    EXPECT_FALSE(store.value(claimKey));
}

TEST_F(WireGuardSlotsTest, RestartedRuntimeFinishesAPendingRelease) {
    signIn();
    makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(settled());
    backend.answerNext("/wireguard/7/release",
                       answerOf(503, R"({"error":"temporarily_unavailable"})"));
    await(runtime->stop(api.get()));
    ASSERT_TRUE(processUntil([&] { return backend.count("/wireguard/7/release") == 1; }));
    test::drainEvents();
    EXPECT_TRUE(runtime->releasePending());
    EXPECT_TRUE(stored(bindingKey)->value("pending", false));
    runtime.reset();

    auto& wg = makeRuntime();
    EXPECT_TRUE(wg.releasePending());
    await(wg.maintain(api.get()));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
    EXPECT_FALSE(store.value(bindingKey));
}

TEST_F(WireGuardSlotsTest, EnsureReleasedEndsWithinASecondOnEveryPath) {
    signIn();
    auto& wg = makeRuntime();
    EXPECT_FALSE(ensureFailure()); // nothing bound

    await(connectAccount("7"));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(ensureFailure()); // bound, not pending

    backend.withholdAnswers("/wireguard/7/release");
    await(wg.stop(api.get()));
    EXPECT_EQ(ensureFailure(), "WireGuard отключён, освобождение слота ожидается");
    backend.withholdAnswers("/wireguard/7/release", false);
    backend.stop(); // the withheld request fails now; the release stays pending
    ASSERT_TRUE(processUntil([&] { return !wg.busy(); }));
}

// A release answer other than a transport failure, a server error, 401 or "mine" can never turn
// into a success later: the slot counts as released instead of blocking logout for good.
TEST_F(WireGuardSlotsTest, ReleaseAnswersThatCanNeverSucceedCountAsReleased) {
    struct Case {
        const char* name;
        standin::ScriptedAnswer answer;
        bool released;
    };
    const Case cases[] = {
        {"slot gone", answerOf(404, R"({"error":"profile_not_found"})"), true},
        {"version moved on", answerOf(409, R"({"error":"wireguard_binding_changed"})"), true},
        {"held by another device", answerOf(200, R"({"ownership":{"state":"busy"}})"), true},
        {"freed", answerOf(200, R"({"ownership":{"state":"free"}})"), true},
        {"still mine", answerOf(200, R"({"ownership":{"state":"mine"}})"), false},
        {"server error", answerOf(500, R"({"error":"internal"})"), false},
        {"rate limited", answerOf(429, R"({"error":"rate_limited"})"), false},
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storePendingBinding("7", "wg-old");
        backend.answerNext("/wireguard/7/release", c.answer);
        auto& wg = makeRuntime();
        const auto failure = ensureFailure();
        EXPECT_EQ(!failure, c.released);
        EXPECT_EQ(wg.releasePending(), !c.released);
        EXPECT_EQ(store.value(QString::fromLatin1(bindingKey)).has_value(), !c.released);
        runtime.reset();
        test::drainEvents();
    }
}

// A binding left by another account of this installation (signed out with its slot still
// held) waits for that account and never blocks the current one.
TEST_F(WireGuardSlotsTest, BindingOfAnotherAccountWaitsForItAndBlocksNothing) {
    const std::string otherEmail = "other@example.com";
    signIn(otherEmail);
    const std::string oldDevice = deviceId();
    const std::string version = backend.holdWireGuardSlot(otherEmail, "7", oldDevice);
    Json binding = Json::object();
    binding["owner"] = oldDevice;
    binding["account"] = backend.accountId(otherEmail);
    binding["installation"] = installation();
    binding["pending"] = true;
    binding["releases"] = Json::array({Json{{"slot", "7"}, {"version", version}}});
    store.set(QString::fromLatin1(bindingKey), QString::fromStdString(binding.dump()));

    signIn(email);
    auto& wg = makeRuntime();
    EXPECT_FALSE(ensureFailure());
    EXPECT_FALSE(wg.releasePending());
    ASSERT_EQ(wg.parkedBindings().size(), 1U);
    EXPECT_TRUE(store.value("wireguard-parked-bindings-v1"));
    // The current account claims its own slot.
    await(connectAccount("8"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(backend.wireGuardHolder(email, "8"), deviceId());
    EXPECT_EQ(backend.wireGuardHolder(otherEmail, "7"), oldDevice);
    await(wg.stop(api.get()));
    ASSERT_TRUE(settled());

    // That account signs in here again: its slot is released.
    signIn(otherEmail);
    clock += 15s;
    await(wg.maintain(api.get()));
    ASSERT_TRUE(processUntil([&] { return !backend.wireGuardHolder(otherEmail, "7"); }));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(wg.parkedBindings().empty());
    EXPECT_FALSE(store.value("wireguard-parked-bindings-v1"));
}

// The claim record goes only once the binding that replaces it is stored.
TEST_F(WireGuardSlotsTest, ClaimStaysWhenItsBindingCannotBeWritten) {
    signIn();
    store.failWritesOf(QString::fromLatin1(bindingKey));
    auto& wg = makeRuntime();
    await(connectAccount("7"));
    ASSERT_TRUE(processUntil([&] { return backend.wireGuardHolder(email, "7").has_value(); }));
    // Whatever would follow the failed write has had its chance.
    processUntil([&] { return !store.value(claimKey); }, 500ms);
    const auto claim = stored(claimKey);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->value("sent", false), true);
    EXPECT_TRUE(wg.pendingClaim());

    // The keyring opens again: the next upkeep claims once more and writes the binding.
    store = platform::MemorySecureStore();
    store.set(QString::fromLatin1(claimKey), QString::fromStdString(claim->dump()));
    await(api->save(*api->session()));
    clock += 15s;
    await(wg.maintain(api.get()));
    ASSERT_TRUE(processUntil([&] { return !wg.pendingClaim(); }));
    EXPECT_FALSE(store.value(claimKey));
    EXPECT_EQ((*stored(bindingKey))["releases"][0]["version"],
              *backend.wireGuardVersion(email, "7"));
}

// Claim writes land in call order: a slow write can never bring back a claim removed after it.
TEST_F(WireGuardSlotsTest, LateClaimWriteCannotBringBackARemovedClaim) {
    signIn();
    test::HeldStore held;
    runtimeStore = &held;
    auto& wg = makeRuntime();
    await(connectAccount("7"));
    held.hold(QString::fromLatin1(claimKey));
    ASSERT_TRUE(processUntil([&] { return held.heldWrites == 1; })); // "sent": true, held
    await(wg.stop(api.get()));
    held.letThrough();
    ASSERT_TRUE(settled());
    processUntil([&] { return held.inner.value(QString::fromLatin1(claimKey)).has_value(); },
                 300ms);
    EXPECT_FALSE(held.inner.value(QString::fromLatin1(claimKey)));
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));
}

// Slots read from storage, replies or callers reach a request path only as plain decimals.
TEST_F(WireGuardSlotsTest, SlotsThatAreNotPlainDecimalsNeverReachARequestPath) {
    signIn();
    const std::string version = backend.holdWireGuardSlot(email, "7", deviceId());
    Json binding = Json::object();
    binding["owner"] = deviceId();
    binding["pending"] = true;
    binding["releases"] = Json::array({Json{{"slot", "../../devices/x"}, {"version", "v"}},
                                       Json{{"slot", "07"}, {"version", "v"}},
                                       Json{{"slot", "7"}, {"version", version}}});
    store.set(QString::fromLatin1(bindingKey), QString::fromStdString(binding.dump()));
    auto& wg = makeRuntime();
    EXPECT_FALSE(ensureFailure());
    EXPECT_FALSE(backend.wireGuardHolder(email, "7"));

    for (const char* id : {"account:07", "account:7/../../me", "account:", "account:-1"}) {
        SCOPED_TRACE(id);
        try {
            await(wg.connect(configuration(), true, api.get(), wg.actionEpoch(), id, false));
            ADD_FAILURE() << "connected";
        } catch (const ApiError& e) {
            EXPECT_STREQ(e.what(),
                         "Не удалось проверить занятость конфига. Повторите подключение.");
        }
    }
    EXPECT_THROW(await(wg.release(*api, "7/..", Json("v"))), ApiError);
    for (const auto& path : requestedPaths()) {
        if (!path.starts_with("/wireguard/"))
            continue;
        const std::string slot = path.substr(11, path.find('/', 11) - 11);
        EXPECT_EQ(slot, "7") << path;
    }
}

} // namespace
} // namespace lumivane
