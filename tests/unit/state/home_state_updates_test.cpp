/*
 * Tests the home state's update checker against a scripted host. The fixture's constructor scripts
 * the host's installation details and a manifest offering one direct Linux amd64 release, and
 * startWithOffer starts the home state and waits until that release becomes the offer. The tests
 * then check the request sent for it, how opening the offer falls back from the browser to the
 * link dialog, and when a resume or a refresh runs another check.
 */
#include "common/build_settings.h"
#include "support/home_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane {
namespace {

using test::processUntil;

// Built from the configured web host, so the expected URL always matches what the manifest
// carries.
std::string packageLink() {
    return std::string("https://") + build_settings::webHost +
           "/downloads/linux/lumivane_99.0.0-1_amd64.deb";
}

// The manifest's JSON text, returned as the body of the host's control request: schema 1 with one
// release that points at packageLink.
std::string offerManifest() {
    Json release = Json::object();
    release["platform"] = "linux";
    release["channel"] = "direct";
    release["architecture"] = "amd64";
    release["version"] = "99.0.0";
    release["build"] = 1;
    release["url"] = packageLink();
    return Json{{"schema", 1}, {"releases", Json::array({release})}}.dump();
}

// The home state's update checker as the app has it: the installation and the manifest come
// from the host.
class HomeUpdates : public test::HomeFixture {
protected:
    HomeUpdates() {
        vpn.reply("distributionInfo", Json{{"channel", "direct"}, {"architecture", "x86_64"}});
        vpn.reply("controlRequest", Json{{"status", 200}, {"body", offerManifest()}});
    }

    // A missing offer fails the test through EXPECT_TRUE rather than aborting it, and the home
    // state is still returned.
    HomeState& startWithOffer() {
        auto& home = start();
        EXPECT_TRUE(processUntil([&] { return home.updates().offer().has_value(); }));
        return home;
    }
};

TEST_F(HomeUpdates, StartAsksTheServiceThroughTheHost) {
    const auto& home = startWithOffer();
    EXPECT_EQ(home.updates().offer()->url, packageLink());
    EXPECT_EQ(vpn.count("controlRequest"), 1);
    const MethodCall& request = vpn.calls().back();
    EXPECT_EQ(request.arguments["path"], "/updates");
    EXPECT_EQ(request.arguments["method"], "GET");
    // The update path is requested without a token.
    EXPECT_TRUE(request.arguments["token"].is_null());
}

TEST_F(HomeUpdates, TheLinkOpensInTheBrowserOrElseInTheLinkDialog) {
    auto& home = startWithOffer();
    test::await(home.openUpdate());
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromStdString(packageLink()))});
    EXPECT_TRUE(presenter.updateLinksShown.empty());

    // With the browser refusing, the next open shows the link in the dialog instead.
    browserOpens = false;
    test::await(home.openUpdate());
    EXPECT_EQ(presenter.updateLinksShown, std::vector<std::string>{packageLink()});

    // Without an offer there is nothing to open.
    test::await(home.updates().snooze());
    test::await(home.openUpdate());
    // Both counts stay where the two earlier opens left them.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(presenter.updateLinksShown.size(), 1u);
}

TEST_F(HomeUpdates, ResumingChecksOnlyOnceLoadedAndARefreshChecksManually) {
    // A home state that was created but not started ignores a resume and does not even ask for the
    // installation details.
    auto& early = create();
    early.didChangeAppLifecycleState(QStringLiteral("resumed"));
    test::drainEvents();
    EXPECT_EQ(vpn.count("distributionInfo"), 0);

    auto& home = startWithOffer();
    // Within six hours of a success an automatic check asks nothing...
    home.didChangeAppLifecycleState(QStringLiteral("resumed"));
    test::drainEvents();
    EXPECT_EQ(vpn.count("controlRequest"), 1);
    // ...but pulling the list checks again, as a manual check.
    test::await(home.refreshAll());
    EXPECT_EQ(vpn.count("controlRequest"), 2);
    // The refresh's check is counted as one manual check.
    EXPECT_EQ(home.updates().manualChecks(), 1);
}

} // namespace
} // namespace lumivane
