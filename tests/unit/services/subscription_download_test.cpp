/*
 * Tests `downloadSubscription` against a local HTTPS test server and a scripted host channel, and
 * tests `_decodedSubscription` on its own. The fixture points the download at the server's TLS
 * with no proxy and short time limits. `download` runs the task to completion. `failure` turns
 * whatever was thrown into a comparable `Failure` record. The cases cover reading servers, name
 * and traffic, redirect rules, refused links, the body size cap, stalls and broken bodies, and own
 * links answered through the host's `controlRequest` call instead of the network.
 */
#include "services/subscription_download.h"

#include "common/base64.h"
#include "common/errors.h"
#include "common/messenger.h"
#include "support/await.h"
#include "support/https_test_server.h"
#include "support/scripted_host.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumivane {
namespace {

using test::ScriptedResponse;

// A single link whose fragment is `Server`, so every successful download here yields exactly one
// node with that name.
const std::string serverLink =
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@a.example:443?security=tls#Server";
const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Sets only the body and headers and leaves the status at `ScriptedResponse`'s default; tests use
// it for the successful answer.
ScriptedResponse ok(QByteArray body, std::vector<std::pair<QByteArray, QByteArray>> headers = {}) {
    ScriptedResponse response;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

// A 302 whose Location is used as given, absolute or relative, so the redirect tests can mix both
// forms.
ScriptedResponse redirect(const std::string& location) {
    ScriptedResponse response;
    response.status = 302;
    response.headers = {{"Location", QByteArray::fromStdString(location)}};
    response.body = "moved";
    return response;
}

// What a failed download threw: its type and message.
struct Failure {
    std::string kind;
    std::string message;
    // Only `ApiError` fills this in. Every other kind keeps -1, which is also the default in the
    // expected literals, so they still compare equal.
    int status = -1;
    // The defaulted comparison checks kind, message and status together, so one `EXPECT_EQ` checks
    // all three.
    bool operator==(const Failure&) const = default;
};

// Lets gtest print both sides of a failed `Failure` comparison.
std::ostream& operator<<(std::ostream& out, const Failure& f) {
    return out << f.kind << " \"" << f.message << "\" " << f.status;
}

class SubscriptionDownloadTest : public ::testing::Test {
protected:
    SubscriptionDownloadTest() {
        // The client trusts the test server's own certificate. Without a proxy, requests go
        // straight to the local server.
        settings.tls = server.clientTls();
        settings.proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        // Short, but with room for a TLS handshake on a loaded machine under sanitizers: only
        // the servers that stall on purpose may ever reach them.
        settings.headLimit = std::chrono::milliseconds(2000);
        // The stalled test depends on this limit, and the drip interval of 50 ms stays well under
        // it.
        settings.silenceLimit = std::chrono::milliseconds(1000);
        settings.bodyLimit = std::chrono::seconds(5);
    }

    // `previous` stands for an earlier download being refreshed. `NativeVpn` wraps the app side of
    // the channel that own links use.
    Subscription download(const std::string& url, std::optional<Subscription> previous = {}) {
        return test::await(
            downloadSubscription(url, std::move(previous), NativeVpn(vpnChannel), settings));
    }

    // The catch clauses are tried in order, so the specific error types come before
    // `std::exception`. A download that succeeds returns kind `none`, which never matches an
    // expected failure.
    Failure failure(const std::string& url) {
        try {
            download(url);
        } catch (const ApiError& e) {
            return {"api", e.what(), e.status};
        } catch (const FormatError& e) {
            return {"format", e.what()};
        } catch (const TimeoutError&) {
            return {"timeout", ""};
        } catch (const NetworkError&) {
            return {"network", ""};
        } catch (const std::exception& e) {
            return {"other", e.what()};
        }
        return {"none", ""};
    }

    test::HttpsTestServer server;
    DownloadSettings settings;
    // Declared before `vpn` and `vpnChannel` because members are built in declaration order, and
    // both of them take an end from the messenger.
    Messenger messenger;
    // The host end of the channel, under the same name as `vpnChannel`, so the app's calls reach
    // the replies scripted here.
    test::ScriptedHost vpn{messenger.host(), QStringLiteral("online.lumivane/vpn")};
    MethodChannel vpnChannel{messenger.app(), QStringLiteral("online.lumivane/vpn")};
};

TEST_F(SubscriptionDownloadTest, DirectDownloadReadsServersNameAndTraffic) {
    server.on("/sub", ok(QByteArray::fromStdString(serverLink),
                         {{"Profile-Title", "Провайдер"},
                          {"Subscription-Userinfo", "upload=10; download=20; total=100"}}));
    const Subscription s = download(server.url("/sub"));
    EXPECT_EQ(s.name(), "Провайдер");
    EXPECT_EQ(s.url(), server.url("/sub"));
    EXPECT_FALSE(s.lumivane());
    ASSERT_EQ(s.nodes().size(), 1u);
    EXPECT_EQ(s.nodes()[0].name(), "Server");
    EXPECT_EQ(s.usage().upload(), 10);
    EXPECT_EQ(s.usage().download(), 20);
    EXPECT_EQ(s.usage().total(), 100);
    EXPECT_EQ(s.id().size(), 43u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].userAgent, "Lumivane/0.1");

    // A refresh keeps the id and, without a title, the name.
    server.on("/plain", ok(QByteArray::fromStdString(serverLink)));
    // Passing the first result as the previous subscription: `/plain` sends no title, so the name
    // carries over along with the id.
    const Subscription again = download(server.url("/plain"), s);
    EXPECT_EQ(again.id(), s.id());
    EXPECT_EQ(again.name(), "Провайдер");
}

// `/a1` goes to `/a2` (absolute), then `/a3`, then to `/final` via a relative Location. That is
// three redirects and four requests in all.
TEST_F(SubscriptionDownloadTest, RedirectsStaySameHostHttpsAndAreCounted) {
    const std::string port = std::to_string(server.port());
    server.on("/final", ok(QByteArray::fromStdString(serverLink)));
    server.on("/a3", redirect(server.url("/final")));
    server.on("/a2", redirect("/a3"));
    server.on("/a1", redirect(server.url("/a2")));
    // `/b4` puts one more redirect in front of that chain. The fourth redirect is refused as an
    // API failure carrying the 302 status.
    server.on("/b4", redirect("/a1"));
    server.on("/http", redirect("http://127.0.0.1:" + port + "/final"));
    // Same port, but a different host name from the one `server.url` builds.
    server.on("/elsewhere", redirect("https://localhost:" + port + "/final"));
    server.on("/userinfo", redirect("https://me@127.0.0.1:" + port + "/final"));
    server.on("/missing", ok("nothing here"));

    EXPECT_EQ(download(server.url("/a1")).nodes().size(), 1u);
    EXPECT_EQ(server.requests().size(), 4u);

    // `http`, another host, and userinfo in the Location are all refused with the same format
    // message.
    const Failure redirectRefused{"format", download_messages::redirectElsewhere};
    struct Case {
        const char* path;
        Failure expected;
    };
    const Case cases[] = {
        {"/b4", {"api", download_messages::failed, 302}},
        {"/http", redirectRefused},
        {"/elsewhere", redirectRefused},
        {"/userinfo", redirectRefused},
        {"/unknown", {"api", download_messages::failed, 404}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(server.url(c.path)), c.expected) << c.path;
}

TEST_F(SubscriptionDownloadTest, RefusesLinksThatAreNotPlainHttps) {
    const Failure refused{"format", download_messages::needHttps};
    // Each link is refused before any connection: the check at the end expects no request reached
    // the server.
    for (const std::string link : {"http://127.0.0.1/sub", "https://user@127.0.0.1/sub",
                                   "ftp://x.example/sub", "https:///sub", "not a link", ""})
        EXPECT_EQ(failure(link), refused) << link;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SubscriptionDownloadTest, BodyCapIsEnforcedWhileReading) {
    const std::string line = serverLink + "\n";
    QByteArray fits = QByteArray::fromStdString(line);
    // Pads the one link line with newlines up to exactly `maxSubscriptionBytes`. For example, a
    // 70-byte line gets `max` minus 70 newlines. `/over` is that body plus one byte.
    fits.append(QByteArray(static_cast<qsizetype>(maxSubscriptionBytes) - fits.size(), '\n'));
    server.on("/fits", ok(fits));
    server.on("/over", ok(fits + "\n"));
    ScriptedResponse huge;
    // A body length far past the cap. The test checks that the client stops reading early rather
    // than waiting for it all.
    huge.endlessLength = 3LL * 1024 * 1024 * 1024;
    server.on("/huge", huge);

    EXPECT_EQ(download(server.url("/fits")).nodes().size(), 1u);
    const Failure tooLarge{"format", "Подписка слишком большая"};
    EXPECT_EQ(failure(server.url("/over")), tooLarge);
    EXPECT_EQ(failure(server.url("/huge")), tooLarge);
    // The server was stopped by the client soon after the cap, not at 3 GB.
    EXPECT_LT(server.endlessBytesSent(), 16 * 1024 * 1024);
}

TEST_F(SubscriptionDownloadTest, StallsAndBrokenBodiesFail) {
    ScriptedResponse silent;
    silent.silent = true;
    // Sends nothing at all, so the header limit ends it.
    server.on("/silent", silent);
    ScriptedResponse stalled = ok(QByteArray::fromStdString(serverLink));
    // Sends only the first 10 bytes and then holds the connection open, so the silence limit ends
    // it. `cut` closes after those bytes instead, which surfaces as a network error.
    stalled.sendOnly = 10;
    server.on("/stalled", stalled);
    ScriptedResponse cut = stalled;
    cut.closeAfterSendOnly = true;
    server.on("/cut", cut);
    // A body of bytes that do not form text fails as a format error rather than a network one.
    server.on("/latin1", ok("\xff\xfe"));
    // Never silent for long, never done: only the limit on the whole body ends it.
    ScriptedResponse drip = ok(QByteArray::fromStdString(serverLink));
    drip.dripMilliseconds = 50;
    server.on("/drip", drip);
    // Lowered from the fixture's 5 s so the drip case ends quickly.
    settings.bodyLimit = std::chrono::milliseconds(1500);

    EXPECT_EQ(failure(server.url("/silent")).kind, "timeout");
    EXPECT_EQ(failure(server.url("/stalled")).kind, "timeout");
    EXPECT_EQ(failure(server.url("/cut")).kind, "network");
    EXPECT_EQ(failure(server.url("/latin1")).kind, "format");
    EXPECT_EQ(failure(server.url("/drip")).kind, "timeout");
}

// `_decodedSubscription` is called directly. A plain title is used as it is, and a `base64:` title
// is decoded whether padded or not. A title that fails to decode, or that decodes to non-text,
// falls back to the host argument. With no title, the previous name is kept, or else the host is
// used.
TEST(DecodedSubscription, NameFromTitleHeaderPreviousOrHost) {
    const Subscription previous("kept-id", "Старое имя", "https://x.example/s", false, {});
    struct Case {
        std::optional<std::string> title;
        bool withPrevious;
        std::string name;
    };
    const Case cases[] = {
        {"Мой VPN", false, "Мой VPN"},
        {"base64:" + base64::encode("Мой VPN"), false, "Мой VPN"},
        {"base64:" + base64::encode("Мой VPN", base64::Alphabet::Standard, base64::Padding::None),
         false, "Мой VPN"},
        {"base64:не base64", false, "host.example"},
        {"base64:" + base64::encode("\xff\xfe"), false, "host.example"},
        {"\xff", false, "host.example"},
        {std::nullopt, true, "Старое имя"},
        {std::nullopt, false, "host.example"},
    };
    for (const auto& c : cases) {
        ResponseHeaders headers;
        if (c.title)
            headers["profile-title"] = *c.title;
        const auto s = _decodedSubscription(serverLink, headers, "https://host.example/s",
                                            c.withPrevious ? std::optional(previous) : std::nullopt,
                                            "host.example");
        EXPECT_EQ(s.name(), c.name) << c.title.value_or("(none)");
        // The id is carried over only when a previous subscription is given.
        EXPECT_EQ(s.id() == "kept-id", c.withPrevious);
        EXPECT_EQ(s.url(), "https://host.example/s");
    }
    // Content with no link in it is a format error.
    EXPECT_THROW(_decodedSubscription("just words", {}, "https://h/s", std::nullopt, "h"),
                 FormatError);
}

// A link on the service's own host is answered by the host channel's `controlRequest`. The call
// goes to `/subscription/<uuid>`, and the test server sees no request.
TEST_F(SubscriptionDownloadTest, OwnLinksGoThroughTheHost) {
    const std::string own = "https://lumivane.online/sub/" + uuid + "?format=json";
    // The host's reply body is JSON text holding the subscription content plus the headers a
    // direct download would carry.
    const Json content{
        {"content", serverLink},
        {"headers", {{"profile-title", "Lumivane"}, {"subscription-userinfo", "total=5"}}}};
    vpn.reply("controlRequest", Json{{"status", 200}, {"body", content.dump()}});
    const Subscription s = download(own);
    EXPECT_EQ(s.name(), "Lumivane");
    EXPECT_EQ(s.url(), own);
    EXPECT_FALSE(s.lumivane());
    EXPECT_EQ(s.usage().total(), 5);
    ASSERT_EQ(vpn.calls().size(), 1u);
    EXPECT_EQ(vpn.calls()[0].arguments, (Json{{"path", "/subscription/" + uuid},
                                              {"method", "GET"},
                                              {"body", nullptr},
                                              {"token", nullptr}}));
    EXPECT_TRUE(server.requests().empty());

    const Failure malformed{"format", download_messages::serviceMalformed};
    struct Case {
        const char* what;
        Json reply;
        Failure expected;
    };
    // One byte over the cap. It must be rejected even when it arrives inside a well-formed reply.
    const std::string oversized(maxSubscriptionBytes + 1, 'a');
    const Case cases[] = {
        {"503",
         Json{{"status", 503}, {"body", "control_unavailable"}},
         {"api", download_messages::serviceFailed, 503}},
        {"404",
         Json{{"status", 404}, {"body", ""}},
         {"api", download_messages::serviceFailed, 404}},
        {"not JSON", Json{{"status", 200}, {"body", "<html>"}}, malformed},
        {"no headers", Json{{"status", 200}, {"body", R"({"content":"x"})"}}, malformed},
        {"content not text", Json{{"status", 200}, {"body", R"({"content":1,"headers":{}})"}},
         malformed},
        {"header not text", Json{{"status", 200}, {"body", R"({"content":"x","headers":{"a":1}})"}},
         malformed},
        {"content over 2 MiB",
         Json{{"status", 200},
              {"body", Json{{"content", oversized}, {"headers", Json::object()}}.dump()}},
         malformed},
    };
    for (const auto& c : cases) {
        vpn.reply("controlRequest", c.reply);
        EXPECT_EQ(failure(own), c.expected) << c.what;
    }
    // A failed host call becomes an `ApiError` with status 0, since no HTTP status exists.
    vpn.fail("controlRequest", "network", "offline");
    EXPECT_EQ(failure(own), (Failure{"api", download_messages::serviceFailed, 0}));
}

} // namespace
} // namespace lumivane
