#pragma once

#include "backend_standin.h"
#include "common/messenger.h"
#include "common/method_channel.h"
#include "direct_request.h"
#include "domain/wireguard_config.h"
#include "platform/fake/memory_secure_store.h"
#include "services/client_api.h"
#include "services/wireguard_runtime.h"
#include "support/await.h"
#include "support/scripted_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace lumivane::test {

// A store whose writes of one key can be held back and let through later, as a keyring that
// has to wake up answers some operations late.
class HeldStore : public platform::SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { return inner.read(key); }
    QCoro::Task<void> write(QString key, QString value) override {
        if (key == heldKey) {
            ++heldWrites;
            const Completer<> gate = gate_;
            co_await gate;
        }
        auto writing = inner.write(key, value);
        co_await std::move(writing);
    }
    QCoro::Task<void> remove(QString key) override { return inner.remove(key); }

    void hold(const QString& key) {
        heldKey = key;
        gate_ = Completer<>();
    }
    void letThrough() {
        heldKey.clear();
        gate_.complete();
    }

    platform::MemorySecureStore inner;
    QString heldKey;
    int heldWrites = 0;

private:
    Completer<> gate_;
};

// The runtime against a scripted host whose backend requests reach the backend stand-in on
// loopback, as the host's direct requests do; the runtime's clock is a plain value.
class WireGuardFixture : public ::testing::Test {
protected:
    static constexpr const char* email = "user@example.com";
    static constexpr const char* claimKey = "wireguard-pending-claim-v1";
    static constexpr const char* bindingKey = "wireguard-bindings-v2";

    WireGuardFixture() {
        EXPECT_TRUE(backend.start());
        backend.addAccount(email);
        backend.setWireGuardSlot(email, "7", "Нидерланды");
        backend.setWireGuardSlot(email, "8", "Финляндия");
        DirectRequestSettings settings;
        settings.apiBase = backend.apiBase();
        settings.extraAuthorities = {backend.authority()};
        direct = std::make_unique<DirectRequest>(settings);
        vpn.reply("status", Json{{"state", "disconnected"}});
        vpn.reply("disconnect", nullptr);
        vpn.reply("wireguardConnect", nullptr);
        vpn.reply("wireguardDisconnect", nullptr);
        vpn.reply("wireguardBinding", nullptr);
        vpn.reply("wireguardBindingStatus", Json{{"stopped", false}});
        vpn.reply("wireguardStatus", Json{{"state", "connected"}});
        vpn.perform("controlRequest", [this](Json arguments) { return forward(arguments); });
        api = std::make_unique<ClientApi>(store, NativeVpn(appChannel, limits));
    }
    ~WireGuardFixture() override {
        if (runtime) {
            processUntil([&] { return !runtime->busy(); });
            EXPECT_FALSE(runtime->busy()) << "a transition was still running";
        }
        runtime.reset();
        api.reset();
        // Requests still on their way end here, so no network session outlives the test.
        bool ended = false;
        DirectRequest::abortAll([&ended] { ended = true; });
        processUntil([&ended] { return ended; });
        drainEvents();
    }

    // Signs in as `who` on this device.
    void signIn(const std::string& who = email) {
        await(api->save(backend.signIn(who, "installation")));
    }
    std::string deviceId() const { return (*api->session())["device_id"].get<std::string>(); }
    std::string installation() { return await(api->installationId()); }

    // A runtime as the app makes one at start: the client registered, the records restored.
    WireGuardRuntime& makeRuntime() {
        runtime = std::make_unique<WireGuardRuntime>(
            NativeVpn(appChannel, limits), runtimeStore ? *runtimeStore : store,
            [this] { return clock; }, runtimeLimits);
        runtime->setApi(api.get());
        await(runtime->restore());
        return *runtime;
    }

    static WireGuardConfig configuration() {
        return WireGuardConfig::parse(
            "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n"
            "Address = 10.0.0.2/32\n\n[Peer]\n"
            "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
            "AllowedIPs = 0.0.0.0/0\nEndpoint = 127.0.0.1:51820\n");
    }

    QCoro::Task<void> connectAccount(const std::string& slot) {
        return runtime->connect(configuration(), true, api.get(), runtime->actionEpoch(),
                                "account:" + slot, false);
    }
    QCoro::Task<void> connectLocal() {
        return runtime->connect(configuration(), false, nullptr, runtime->actionEpoch(),
                                "local:" + configuration().identity(), false);
    }

    // Waits until no claim or release is left to do: the records and the stand-in agree.
    bool settled(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return processUntil(
            [&] {
                return !runtime->busy() && !runtime->pendingClaim() && !runtime->releasePending();
            },
            limit);
    }

    std::optional<Json> stored(const char* key) const {
        const auto value = store.value(QString::fromLatin1(key));
        if (!value)
            return std::nullopt;
        return Json::parse(value->toStdString());
    }

    // Every backend path the host was asked to request, in order.
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& call : vpn.calls())
            if (call.method == "controlRequest")
                paths.push_back(call.arguments["path"].get<std::string>());
        return paths;
    }

    // Backend requests whose path ends with `gateSuffix` wait for `gate` before they go out.
    QCoro::Task<Json> forward(Json arguments) {
        if (gate && arguments["path"].get<std::string>().ends_with(gateSuffix)) {
            const Completer<> held = *gate;
            co_await held;
        }
        auto answer = direct->perform(arguments);
        co_return co_await std::move(answer);
    }

    standin::BackendStandIn backend;
    Messenger messenger;
    ScriptedHost vpn{messenger.host(), QStringLiteral("online.lumivane/vpn")};
    MethodChannel appChannel{messenger.app(), QStringLiteral("online.lumivane/vpn")};
    std::unique_ptr<DirectRequest> direct;
    std::optional<Completer<>> gate;
    std::string gateSuffix;
    platform::MemorySecureStore store;
    // The runtime's store when set (the client always uses `store`).
    platform::SecureStore* runtimeStore = nullptr;
    NativeVpn::Limits limits{std::chrono::seconds(1), std::chrono::seconds(1),
                             std::chrono::seconds(5)};
    WireGuardRuntime::Limits runtimeLimits{std::chrono::milliseconds(300),
                                           std::chrono::milliseconds(10), std::chrono::seconds(1)};
    std::chrono::steady_clock::time_point clock =
        std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    std::unique_ptr<ClientApi> api;
    std::unique_ptr<WireGuardRuntime> runtime;
};

} // namespace lumivane::test
