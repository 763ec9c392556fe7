#pragma once

#include "platform/fake/memory_secure_store.h"
#include "state/home_state.h"
#include "support/await.h"
#include "support/scripted_host.h"
#include "support/scripted_presenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumivane::test {

// A home state over the real channels, against a scripted host on both channels, an in-memory
// store and a scripted presenter.
class HomeFixture : public ::testing::Test {
protected:
    HomeFixture() {
        vpn.reply("configureProtection", nullptr);
        vpn.reply("isDirectDistribution", true);
        vpn.reply("isTv", false);
        vpn.reply("status", Json{{"state", "disconnected"}});
        tray.reply("update", nullptr);
        // A development build: the update check at start asks nothing more of the host.
        vpn.reply("distributionInfo", Json{{"channel", "development"}});
    }
    ~HomeFixture() override { endHome(); }

    // Ends the home state: transitions and replies still on their way finish inside this test.
    // A fixture that adds what the home state talks to (a backend, a transport) calls this
    // first in its own destructor, so nothing the home state still awaits outlives them.
    void endHome() {
        if (state) {
            processUntil([&] { return !state->wireGuard().busy(); });
            EXPECT_FALSE(state->wireGuard().busy()) << "a tunnel transition was still running";
        }
        state.reset();
        drainEvents();
    }

    // A new home state, not yet started.
    HomeState& create() {
        HomeDependencies dependencies{store,     vpnChannel,    trayChannel, links,
                                      lifecycle, presenter,     download,    vpnLimits,
                                      trayLimit, statusInterval};
        dependencies.updateSources = updateSources;
        dependencies.push = push;
        dependencies.pushTiming = pushTiming;
        dependencies.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return browserOpens;
        };
        dependencies.webHost = "lumivane.online";
        dependencies.successDuration = successDuration;
        dependencies.purchases = purchases;
        dependencies.minuteInterval = minuteInterval;
        state = std::make_unique<HomeState>(std::move(dependencies));
        return *state;
    }

    // A new home state, started and loaded.
    HomeState& start() {
        create();
        state->initState();
        EXPECT_TRUE(processUntil([&] { return state->loaded(); }));
        drainEvents();
        return *state;
    }

    Messenger messenger;
    ScriptedHost vpn{messenger.host(), QStringLiteral("online.lumivane/vpn")};
    ScriptedHost tray{messenger.host(), QStringLiteral("online.lumivane/tray")};
    MethodChannel vpnChannel{messenger.app(), QStringLiteral("online.lumivane/vpn")};
    MethodChannel trayChannel{messenger.app(), QStringLiteral("online.lumivane/tray")};
    platform::MemorySecureStore store;
    LinkStream links;
    AppLifecycle lifecycle;
    ScriptedPresenter presenter;
    // Short limits, so a host that never answers is seen quickly.
    NativeVpn::Limits vpnLimits{std::chrono::seconds(2), std::chrono::seconds(2),
                                std::chrono::seconds(2)};
    std::chrono::milliseconds trayLimit{std::chrono::seconds(2)};
    std::chrono::milliseconds statusInterval{std::chrono::seconds(2)};
    // The home state's download function; tests that add or refresh subscriptions set it.
    DownloadFunction download;
    // The update checker's sources (none: the host's, as in the app).
    std::function<AppUpdatesSources(NativeVpn&, platform::SecureStore&)> updateSources;
    // The push-messaging client and its timing; tests of push registration set them.
    platform::PushMessaging* push = nullptr;
    PushTiming pushTiming;
    // What the home state handed to the browser, and whether the browser takes it.
    std::vector<QUrl> opened;
    bool browserOpens = true;
    std::chrono::milliseconds successDuration{std::chrono::seconds(7)};
    // The store's purchase client of a store build; none: no store.
    platform::StorePurchases* purchases = nullptr;
    std::chrono::milliseconds minuteInterval{std::chrono::seconds(60)};
    std::unique_ptr<HomeState> state;
};

} // namespace lumivane::test
