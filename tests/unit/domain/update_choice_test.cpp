/*
 * Exercises the update chooser by building a schema-1 JSON manifest from release objects and
 * handing it, with an installation description and the build's link set, to chooseUpdate. Each
 * test then checks which offer, if any, comes back. The helpers stack up: release makes one entry
 * that by default fits the linux direct installation, manifestOf wraps entries into manifest text,
 * and choose joins the two. Other tests call the checks that choosing relies on (version
 * comparison, architecture fit and link acceptance) directly. The last test covers the user-facing
 * texts for channels and versions.
 */
#include "common/errors.h"
#include "common/json.h"
#include "domain/update_choice.h"
#include "domain/update_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane {
namespace {

// The service host comes first, then three store pages. The store tests below pair these pages, in
// order, with the appstore, testflight and play channels, and a channel whose page is empty
// accepts nothing.
const UpdateLinks links{"lumivane.online", "https://apps.example/lumivane",
                        "https://beta.example/join/lumivane", "https://play.example/lumivane"};

// The installation every test assumes unless told otherwise is linux, direct channel, x86_64,
// version 1.4.0, build 57, so a release must beat 1.4.0 build 57 to be offered.
UpdateInstall linuxInstall() {
    return {"linux", "direct", "x86_64", "1.4.0", 57};
}

// The defaults fit linuxInstall: amd64 is accepted as another spelling of x86_64, and the link
// sits on the service host under the linux downloads path with a .deb ending. build is a Json
// value so that cases can pass strings, fractions or negative numbers.
Json release(const std::string& version, Json build,
             const std::string& url = "https://lumivane.online/downloads/linux/lumivane.deb",
             const std::string& architecture = "amd64") {
    return Json{{"platform", "linux"}, {"channel", "direct"},       {"architecture", architecture},
                {"version", version},  {"build", std::move(build)}, {"url", url}};
}

// Schema 1 is the only one the limits test accepts; a schema of 2, or the string "1", is refused.
std::string manifestOf(Json releases) {
    return Json{{"schema", 1}, {"releases", std::move(releases)}}.dump();
}

// The releases are serialised and the real chooser reads the text, so the manifest limits apply to
// every case built this way.
std::optional<UpdateOffer> choose(Json releases, const UpdateInstall& install = linuxInstall()) {
    return chooseUpdate(manifestOf(std::move(releases)), install, links);
}

// The cases are measured against 1.4.0 build 57. The same version needs a higher build (58 is
// offered, 57 is not), and a lower version loses whatever its build (1.3.9 build 99). Parts
// compare as numbers, so 1.10.0 beats 1.4.0.
TEST(UpdateChoice, NewerMeansAHigherVersionOrTheSameWithAHigherBuild) {
    struct Case {
        const char* version;
        int build;
        bool offered;
    };
    for (const Case& c :
         {Case{"1.4.0", 57, false}, Case{"1.4.0", 58, true}, Case{"1.3.9", 99, false},
          Case{"1.4.1", 1, true}, Case{"1.10.0", 1, true}, Case{"0.99.99", 999, false}}) {
        SCOPED_TRACE(std::string(c.version) + " build " + std::to_string(c.build));
        const auto offer = choose(Json::array({release(c.version, c.build)}));
        EXPECT_EQ(offer.has_value(), c.offered);
    }
}

// A version is exactly three dot-separated numbers. Prefixes, suffixes, a fourth part, blanks,
// empty parts and seven digits make compareUpdateVersion throw. The same strings only make that
// one release unofferable; they do not fail the whole choice.
TEST(UpdateChoice, OnlyThreeNumbersOfUpToSixDigitsAreVersions) {
    for (const char* version : {"1.5", "1.5.0-beta", "1.5.0.1", "v1.5.0", "1.5.", ".1.5", "1..5",
                                "1.5.0 ", "1234567.0.0", "1.5.x", ""}) {
        SCOPED_TRACE(version);
        EXPECT_THROW(compareUpdateVersion(version, "1.4.0"), FormatError);
        EXPECT_FALSE(choose(Json::array({release(version, 99)})));
    }
    // Six digits is the bound, since 999999 parses where 1234567 did not. The result is a
    // three-way sign of 1, 0 or -1.
    EXPECT_EQ(compareUpdateVersion("999999.0.0", "1.0.0"), 1);
    EXPECT_EQ(compareUpdateVersion("1.2.3", "1.2.3"), 0);
    // The third parts compare as numbers: 3 < 10 gives -1, although "3" sorts after "10" as text.
    EXPECT_EQ(compareUpdateVersion("1.2.3", "1.2.10"), -1);
    // An installation whose own version is no version is never offered anything.
    UpdateInstall odd = linuxInstall();
    odd.version = "1.4";
    EXPECT_FALSE(choose(Json::array({release("9.9.9", 1)}), odd));
}

// The manifest is limited to 65,536 characters of text and 100 release entries. Going over either
// limit throws FormatError; the chooser does not read as much as fits.
TEST(UpdateChoice, TheManifestsLimitsHoldBeforeItIsRead) {
    // 65,537 characters of valid JSON: the padding sits in a release nobody reads.
    Json padded =
        Json{{"schema", 1}, {"releases", Json::array({release("1.5.0", 1)})}, {"padding", ""}};
    // base is the dumped length with empty padding, so padding of 65537 − base characters makes
    // the whole text exactly 65,537 long, as the assertion confirms.
    const std::size_t base = padded.dump().size();
    padded["padding"] = std::string(65537 - base, 'x');
    ASSERT_EQ(padded.dump().size(), 65537u);
    EXPECT_THROW(chooseUpdate(padded.dump(), linuxInstall(), links), FormatError);
    padded["padding"] = std::string(65536 - base, 'x');
    // At exactly 65,536 characters the manifest is read and 1.5.0 is offered, so the limit is
    // inclusive.
    EXPECT_TRUE(chooseUpdate(padded.dump(), linuxInstall(), links));
    // Characters, not bytes: 40,000 two-byte letters fit.
    std::string letters;
    // 40,000 two-byte letters are 80,000 bytes but only 40,000 characters, and they pass; a limit
    // that counted bytes would refuse them.
    for (int i = 0; i < 40000; ++i)
        letters += "ж";
    padded["padding"] = letters;
    EXPECT_TRUE(chooseUpdate(padded.dump(), linuxInstall(), links));

    Json many = Json::array();
    for (int i = 0; i < 100; ++i)
        many.push_back(release("1.0.0", 1));
    // A hundred entries are still read. All are 1.0.0, older than the installation, so nothing is
    // offered.
    EXPECT_FALSE(choose(many));
    many.push_back(release("1.5.0", 1));
    // A 101st entry, even a newer one, fails the whole manifest rather than being ignored.
    EXPECT_THROW(choose(many), FormatError);

    // Empty text, non-objects, unterminated JSON, a wrong or string-typed schema, and a missing or
    // non-array releases value all fail as a whole, unlike a bad entry inside a good array.
    for (const char* broken :
         {"", "[]", "{", R"({"schema":2,"releases":[]})", R"({"schema":"1","releases":[]})",
          R"({"schema":1})", R"({"schema":1,"releases":{}})", "null"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(chooseUpdate(broken, linuxInstall(), links), FormatError);
    }
}

// Entries are skipped without error when they are not objects, target another platform or channel,
// or lack a link. The same holds for a build that is not a positive whole number ("1", 0, -3, 1.5)
// and for a plain-http link. That leaves 1.5.0 build 60 as the only valid entry, and it is offered
// despite the many 9.0.0 entries.
TEST(UpdateChoice, BrokenEntriesBesideAGoodOneAreSkipped) {
    Json wrongPlatform = release("9.0.0", 1);
    wrongPlatform["platform"] = "windows";
    Json wrongChannel = release("9.0.0", 1);
    wrongChannel["channel"] = "appstore";
    Json noUrl = release("9.0.0", 1);
    noUrl.erase("url");
    const Json releases =
        Json::array({"text", 5, nullptr, Json::array(), wrongPlatform, wrongChannel, noUrl,
                     release("9.0.0", "1"), release("9.0.0", 0), release("9.0.0", -3),
                     release("9.0.0", 1.5), release("1.5.0", 60),
                     release("9.0.0", 1, "http://lumivane.online/downloads/linux/a.deb")});
    const auto offer = choose(releases);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "1.5.0");
    EXPECT_EQ(offer->build, 60);
    EXPECT_EQ(offer->channel, "direct");
}

// Version decides first and build second, so 1.6.0 build 1 beats 1.5.9 build 9 and 1.5.0 build 3.
// Of the two identical 1.6.0 build 1 entries, the one listed first wins.
TEST(UpdateChoice, TheGreatestVersionThenBuildWinsAndTheEarlierOfATie) {
    const auto offer = choose(
        Json::array({release("1.5.0", 3, "https://lumivane.online/downloads/linux/first.deb"),
                     release("1.6.0", 1, "https://lumivane.online/downloads/linux/newest.deb"),
                     release("1.6.0", 1, "https://lumivane.online/downloads/linux/tie.deb"),
                     release("1.5.9", 9)}));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->url, "https://lumivane.online/downloads/linux/newest.deb");
    // identity joins channel, version and build with colons; label shows the version with the
    // build in parentheses.
    EXPECT_EQ(offer->identity(), "direct:1.6.0:1");
    EXPECT_EQ(offer->label(), "1.6.0 (1)");
    // An offer with an empty version, here on the play channel, labels itself by its build number
    // alone, inside a fixed localized phrase.
    EXPECT_EQ((UpdateOffer{"", 58, "", "play"}).label(), "Сборка 58");
}

// A direct release must name the machine's architecture. amd64/x86_64 and arm64/aarch64 count as
// the same in either direction. "universal" fits only on macos, and neither "any" nor an empty
// value fits a direct installation.
TEST(UpdateChoice, DirectReleasesFitTheMachinesArchitectureInEitherSpelling) {
    struct Case {
        const char* platform;
        const char* installed;
        const char* release;
        bool fits;
    };
    for (const Case& c : {
             Case{"linux", "x86_64", "amd64", true},
             Case{"linux", "x86_64", "x86_64", true},
             Case{"linux", "amd64", "x86_64", true},
             Case{"linux", "arm64", "aarch64", true},
             Case{"linux", "x86_64", "arm64", false},
             Case{"linux", "x86_64", "universal", false},
             Case{"linux", "x86_64", "any", false},
             Case{"linux", "x86_64", "", false},
             Case{"macos", "x86_64", "x86_64", true},
             Case{"macos", "x86_64", "universal", true},
             Case{"macos", "x86_64", "arm64", false},
         }) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.installed + " / " + c.release);
        UpdateInstall install{c.platform, "direct", c.installed, "1.0.0", 1};
        EXPECT_EQ(updateArchitectureFits(c.release, install), c.fits);
    }
    // Store channels deliver whatever fits: their releases say "any".
    UpdateInstall store{"linux", "appstore", "x86_64", "1.0.0", 1};
    EXPECT_TRUE(updateArchitectureFits("any", store));
    // A store installation accepts only "any", so a concrete architecture is refused even when it
    // matches the machine.
    EXPECT_FALSE(updateArchitectureFits("x86_64", store));
}

// A direct link is accepted only as https to the configured host, in any letter case and with port
// 443 allowed. Its path must sit under /downloads/<platform>/, subfolders included, and end in
// that platform's package extension. Queries (even empty ones), fragments, user info, other ports,
// dot segments, percent-encoded dots, slashes or backslashes, hosts that merely start with the
// service host, and a missing scheme or host are all refused.
TEST(UpdateChoice, DirectLinksLeadOnlyToThisPlatformsPackageOnTheServicesHost) {
    struct Case {
        const char* url;
        bool accepted;
    };
    for (const Case& c : {
             Case{"https://lumivane.online/downloads/linux/lumivane_1.5.0-60_amd64.deb", true},
             Case{"https://LUMIVANE.online:443/downloads/linux/sub/lumivane.deb", true},
             Case{"https://lumivane.online/downloads/linux/lumivane.deb?x=1", false},
             Case{"https://lumivane.online/downloads/linux/lumivane.deb?", false},
             Case{"https://lumivane.online:8443/downloads/linux/lumivane.deb", false},
             Case{"https://lumivane.online/downloads/linux/../lumivane.deb", false},
             Case{"https://lumivane.online/downloads/linux/%2E%2E/lumivane.deb", false},
             Case{"https://lumivane.online/downloads/linux/a%2Fb.deb", false},
             Case{"https://lumivane.online/downloads/linux/a%5Cb.deb", false},
             Case{"https://evil.example/downloads/linux/lumivane.deb", false},
             Case{"https://lumivane.online.evil.example/downloads/linux/lumivane.deb", false},
             Case{"https://lumivane.online/downloads/linux/lumivane.dmg", false},
             Case{"https://lumivane.online/downloads/linux/lumivane.deb.exe", false},
             Case{"https://lumivane.online/downloads/linux/.deb", false},
             Case{"https://lumivane.online/downloads/macos/lumivane.deb", false},
             Case{"https://lumivane.online/downloads/lumivane.deb", false},
             Case{"https://lumivane.online/lumivane.deb", false},
             Case{"https://user@lumivane.online/downloads/linux/lumivane.deb", false},
             Case{"https://lumivane.online/downloads/linux/lumivane.deb#top", false},
             Case{"http://lumivane.online/downloads/linux/lumivane.deb", false},
             Case{"lumivane.online/downloads/linux/lumivane.deb", false},
             Case{"https:///downloads/linux/lumivane.deb", false},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(updateUrl(c.url, linuxInstall(), links).has_value(), c.accepted);
    }
    // Each platform's own package.
    UpdateInstall mac{"macos", "direct", "x86_64", "1.0.0", 1};
    // Each platform has its own extension, .dmg on macos. A platform with no known package accepts
    // nothing, even a .deb link.
    EXPECT_TRUE(updateUrl("https://lumivane.online/downloads/macos/Lumivane.dmg", mac, links));
    UpdateInstall unknown{"beos", "direct", "x86_64", "1.0.0", 1};
    EXPECT_FALSE(updateUrl("https://lumivane.online/downloads/beos/Lumivane.deb", unknown, links));
}

// A store channel accepts only its own configured page, matched character for character. A
// trailing slash, a query or another channel's page fails, and an unknown channel accepts no page
// at all.
TEST(UpdateChoice, StoreLinksAreExactlyTheAppsStorePages) {
    struct Case {
        const char* channel;
        const char* url;
        bool accepted;
    };
    for (const Case& c : {
             Case{"appstore", "https://apps.example/lumivane", true},
             Case{"appstore", "https://apps.example/lumivane/", false},
             Case{"appstore", "https://play.example/lumivane", false},
             Case{"testflight", "https://beta.example/join/lumivane", true},
             Case{"play", "https://play.example/lumivane", true},
             Case{"play", "https://play.example/lumivane?ref=1", false},
             Case{"nightly", "https://apps.example/lumivane", false},
         }) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.url);
        UpdateInstall install{"linux", c.channel, "x86_64", "1.0.0", 1};
        EXPECT_EQ(updateUrl(c.url, install, links).has_value(), c.accepted);
    }
    // No store page set in the build: nothing is accepted.
    UpdateInstall store{"linux", "appstore", "x86_64", "1.0.0", 1};
    EXPECT_FALSE(updateUrl("https://apps.example/lumivane", store,
                           UpdateLinks{"lumivane.online", {}, {}, {}}));
}

// Texts are looked up per channel, and an unknown channel falls back to the download action.
TEST(UpdateTexts, ChannelWordsAndTheVersionLine) {
    EXPECT_EQ(updateChannelTexts("direct").action, "Скачать обновление");
    EXPECT_EQ(updateChannelTexts("play").action, "Открыть Google Play");
    EXPECT_EQ(updateChannelTexts("testflight").bannerHint,
              "Установите новую версию через TestFlight.");
    // An unknown channel downloads, but names the App Store as the hint.
    EXPECT_EQ(updateChannelTexts("nightly").action, "Скачать обновление");
    EXPECT_EQ(updateChannelTexts("nightly").dialogHint, "Обновите приложение через App Store.");
    // The prompt is the offer's label, a blank line, then the direct channel's install hint.
    EXPECT_EQ(updatePromptText("1.5.0 (60)", "direct"),
              "1.5.0 (60)\n\nУстановите новую версию поверх текущей. Ваши подписки сохранятся.");
    EXPECT_EQ(appVersionLine("1.4.0", "57"), "Версия 1.4.0 (57)");
    // An empty build drops the parenthesised part. An empty version replaces the whole line with a
    // fixed phrase, even when a build is known.
    EXPECT_EQ(appVersionLine("1.4.0", ""), "Версия 1.4.0");
    EXPECT_EQ(appVersionLine("", "57"), "Версия недоступна");
}

} // namespace
} // namespace lumivane
