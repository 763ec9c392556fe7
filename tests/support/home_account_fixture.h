#pragma once

#include "backend_standin.h"
#include "direct_request.h"
#include "support/home_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace lumivane::test {

using namespace std::chrono_literals;

inline constexpr const char* email = "user@example.org";

// An account's "access" block: `state` with room to spare, `extra` merged in.
inline Json access(const std::string& state, Json extra = Json::object()) {
    Json block{{"state", state},
               {"upload_bytes", 1},
               {"download_bytes", 2},
               {"total_bytes", 1000},
               {"expires_at", "2099-01-01T00:00:00Z"},
               {"updated_at", "2026-03-05T12:00:00Z"}};
    for (auto& [key, value] : extra.items())
        block[key] = value;
    return block;
}

inline Json servers() {
    return Json::array({{{"uri", "vless://b831381d-6324-4d53-ad4f-8cda48b30811@a.example.org:443"
                                 "?security=tls&type=tcp#A"},
                         {"name", "A"}},
                        {{"uri", "vless://b831381d-6324-4d53-ad4f-8cda48b30811@b.example.org:443"
                                 "?security=tls&type=tcp#B"},
                         {"name", "B"}}});
}

inline standin::ScriptedAnswer me(Json accessBlock) {
    standin::ScriptedAnswer answer;
    answer.body =
        Json{{"email", email}, {"access", std::move(accessBlock)}, {"servers", servers()}}.dump();
    return answer;
}

// The home state signed in against the backend stand-in on loopback: the host's
// "controlRequest" is the real direct request.
class HomeAccount : public HomeFixture {
protected:
    ~HomeAccount() override {
        endHome();
        // Requests the home state left on their way end against the stopped stand-in here, so
        // no network session (and its thread) outlives the test.
        backend.stop();
        test::processUntil([] { return false; }, std::chrono::milliseconds(100));
        test::drainEvents();
    }

    HomeAccount() {
        EXPECT_TRUE(backend.start());
        backend.addAccount(email);
        DirectRequestSettings settings;
        settings.apiBase = backend.apiBase();
        settings.extraAuthorities = {backend.authority()};
        // An unanswered request ends within the test.
        settings.idleLimit = 1s;
        settings.wholeLimit = 2s;
        direct = std::make_unique<DirectRequest>(settings);
        vpn.perform("controlRequest",
                    [this](Json arguments) { return direct->perform(arguments); });
        store.set("vpn-data-consent", "v1");
        vpn.reply("disconnect", nullptr);
        // A user's own subscription beside the account's.
        store.set("subscriptions",
                  QString::fromStdString(
                      Json::array({Subscription("own", "Своя", std::nullopt, false,
                                                {Node("vless://x@own.example.org:443", "Своя")})
                                       .toJson()})
                          .dump()));
    }

    // Starts signed in as a device of the account, with the first account refresh done.
    HomeState& startSignedIn() {
        store.set("session", QString::fromStdString(backend.signIn(email).dump()));
        HomeState& home = start();
        EXPECT_TRUE(
            processUntil([&] { return home.account().accountSubscription() != nullptr; }, 10s));
        test::drainEvents();
        return home;
    }

    int notifications() const { return vpn.count("notify"); }

    standin::BackendStandIn backend;
    std::unique_ptr<DirectRequest> direct;
};

} // namespace lumivane::test
