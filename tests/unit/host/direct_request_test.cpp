/*
 * Tests DirectRequest against BackendStandIn, a local server that records each request it receives
 * and can be scripted to answer. Bad paths and methods are refused with 400 before anything is
 * sent. The method, bearer token and JSON body are forwarded, and a body over 524288 bytes is left
 * off. Answers are passed on as they came: redirects are not followed, invalid UTF-8 is replaced,
 * and an oversized answer, a timeout or a transport failure becomes 503 control_unavailable. Each
 * call builds a fresh DirectRequest from settings(), whose limits choose between the long pair and
 * the short connectivity-check pair.
 */
#include "backend_standin.h"
#include "direct_request.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <string>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using standin::BackendStandIn;
using standin::ScriptedAnswer;
using test::await;

class DirectRequestTest : public ::testing::Test {
protected:
    DirectRequestTest() { EXPECT_TRUE(backend.start()); }

    DirectRequestSettings settings() const {
        DirectRequestSettings s;
        s.apiBase = backend.apiBase();
        s.extraAuthorities = {backend.authority()};
        // The long pair is 5 s and 8 s, and the check pair is 200 ms and 300 ms, so the timeout
        // tests can tell which pair applied.
        s.idleLimit = 5s;
        s.wholeLimit = 8s;
        s.checkIdleLimit = 200ms;
        s.checkWholeLimit = 300ms;
        return s;
    }

    Json perform(Json arguments) {
        const DirectRequest direct(settings());
        // The 15 s bound exceeds the 8 s whole limit, so the request ends on its own before await
        // gives up.
        return await(direct.perform(std::move(arguments)), 15s);
    }

    static Json get(const std::string& path) {
        Json arguments = Json::object();
        arguments["path"] = path;
        arguments["method"] = "GET";
        // A null body and null token mean the request is sent with neither.
        arguments["body"] = nullptr;
        arguments["token"] = nullptr;
        return arguments;
    }

    static ScriptedAnswer raw(int status, std::string body, std::string type = "application/json") {
        ScriptedAnswer answer;
        answer.status = status;
        answer.body = std::move(body);
        answer.contentType = std::move(type);
        return answer;
    }

    BackendStandIn backend;
};

TEST_F(DirectRequestTest, RefusesUnacceptablePathsWithoutSendingAnything) {
    const Json notText = 7;
    // Each path is refused: a dot segment, a query, a fragment, a relative path, an empty path, a
    // backslash, percent-encoded dots or question mark, a space, or a value that is not text.
    for (const Json& path : {Json("/devices/../me"), Json("/me?x=1"), Json("/me#top"), Json("me"),
                             Json(""), Json("/me\\x"), Json("/devices/%2e%2e/me"),
                             Json("/me%3Fx=1"), Json("/me two"), notText}) {
        Json arguments = get("/me");
        arguments["path"] = path;
        EXPECT_EQ(perform(arguments), DirectRequest::answer(400, "invalid_path")) << path.dump();
    }
    Json noPath = get("/me");
    noPath.erase("path");
    EXPECT_EQ(perform(noPath), DirectRequest::answer(400, "invalid_path"));
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(DirectRequestTest, AllowsOnlyTheThreeMethodsInCapitals) {
    // Method matching is case-sensitive, and PUT and PATCH are outside the allowed set.
    for (const char* method : {"PUT", "get", "Post", "PATCH", ""}) {
        Json arguments = get("/me");
        arguments["method"] = method;
        EXPECT_EQ(perform(arguments), DirectRequest::answer(400, "invalid_method")) << method;
    }
    Json lowerOverride = get("/me");
    // httpMethod is checked too, so a lowercase override is refused rather than ignored.
    lowerOverride["httpMethod"] = "delete";
    EXPECT_EQ(perform(lowerOverride), DirectRequest::answer(400, "invalid_method"));
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(DirectRequestTest, SendsMethodTokenAndJsonBody) {
    struct Case {
        Json httpMethod;
        Json method;
        std::string sent;
    };
    const Case cases[] = {
        {"DELETE", "GET", "DELETE"}, // the caller's httpMethod wins
        {nullptr, "POST", "POST"},
        {nullptr, nullptr, "GET"},
        {7, "POST", "POST"}, // an httpMethod that is not text is ignored
    };
    for (const auto& c : cases) {
        backend.clearRequests();
        Json arguments = get("/echo");
        arguments.erase("method");
        if (!c.httpMethod.is_null())
            arguments["httpMethod"] = c.httpMethod;
        if (!c.method.is_null())
            arguments["method"] = c.method;
        arguments["token"] = "secret-token";
        arguments["body"] = R"({"a":1})";
        const Json reply = perform(arguments);
        // The status only shows that an answer came back; the checks on the recorded request are
        // what matter.
        EXPECT_EQ(reply["status"], 404);
        ASSERT_EQ(backend.requests().size(), 1u);
        const auto& received = backend.requests().front();
        EXPECT_EQ(received.method, c.sent);
        EXPECT_EQ(received.path, "/echo");
        EXPECT_EQ(received.authorization, "Bearer secret-token");
        EXPECT_EQ(received.contentType, "application/json");
        EXPECT_EQ(received.body, R"({"a":1})");
    }
}

TEST_F(DirectRequestTest, LeavesOffABodyOverTheLimitButStillSends) {
    // 524288 bytes is the largest body that is sent. One byte more and the request still goes, but
    // with an empty body.
    for (const std::size_t size : {std::size_t(524288), std::size_t(524289)}) {
        backend.clearRequests();
        Json arguments = get("/echo");
        arguments["method"] = "POST";
        arguments["body"] = std::string(size, 'x');
        arguments["token"] = nullptr;
        // The stand-in refuses what is not a JSON object; what matters is what it received.
        EXPECT_EQ(perform(arguments)["status"], size <= 524288 ? 400 : 404);
        ASSERT_EQ(backend.requests().size(), 1u) << size;
        EXPECT_EQ(backend.requests().front().body.size(), size <= 524288 ? size : 0u);
        EXPECT_TRUE(backend.requests().front().authorization.empty());
    }
}

TEST_F(DirectRequestTest, PassesAnswersOnAsTheyCame) {
    struct Case {
        ScriptedAnswer answer;
        Json expected;
    };
    ScriptedAnswer redirect = raw(302, R"({"moved":true})");
    redirect.headers = {{"Location", "/me"}};
    // Status and body pass through unchanged whatever the status or content type. The invalid byte
    // 0xff becomes U+FFFD, an empty body stays empty, and a body over 524288 bytes turns into 503.
    const Case cases[] = {
        {raw(200, "<html>down</html>", "text/html"),
         DirectRequest::answer(200, "<html>down</html>")},
        {raw(200, "[1,2]"), DirectRequest::answer(200, "[1,2]")},
        {raw(500, R"({"error":"x"})"), DirectRequest::answer(500, R"({"error":"x"})")},
        {raw(401, R"({"error":"unauthorized"})"),
         DirectRequest::answer(401, R"({"error":"unauthorized"})")},
        // No proxy is ever used, so this is the server's own answer.
        {raw(407, R"({"error":"proxy"})"), DirectRequest::answer(407, R"({"error":"proxy"})")},
        {raw(418, "teapot", "text/plain"), DirectRequest::answer(418, "teapot")},
        {raw(200, ""), DirectRequest::answer(200, "")},
        {raw(200, "ok \xff"), DirectRequest::answer(200, "ok \xef\xbf\xbd")},
        {raw(200, std::string(524288, 'a')), DirectRequest::answer(200, std::string(524288, 'a'))},
        {raw(200, std::string(524289, 'a')), DirectRequest::answer(503, "control_unavailable")},
        // A redirect is the answer: its target is never fetched.
        {redirect, DirectRequest::answer(302, R"({"moved":true})")},
    };
    for (const auto& c : cases) {
        backend.clearRequests();
        backend.answerNext("/scripted", c.answer);
        const Json reply = perform(get("/scripted"));
        EXPECT_EQ(reply["status"], c.expected["status"]) << c.answer.status;
        EXPECT_TRUE(reply["body"] == c.expected["body"]) << c.answer.body.substr(0, 40);
        // The redirect case points at /me, so a zero count for /me shows that the Location target
        // was never fetched.
        EXPECT_EQ(backend.count("/me"), 0);
    }
}

TEST_F(DirectRequestTest, ASilentServerEndsAtTheShortLimitOfAConnectivityCheck) {
    backend.setSilent(true);
    Json arguments = get("/me");
    arguments["connectivityCheck"] = true;
    QElapsedTimer timer;
    timer.start();
    // The long limits are 5 and 8 seconds; only the short pair can finish within 3.
    const DirectRequest direct(settings());
    EXPECT_EQ(await(direct.perform(arguments), 3s),
              DirectRequest::answer(503, "control_unavailable"));
    // At least 150 ms shows the request waited for the 200 ms short idle limit instead of failing
    // at once.
    EXPECT_GE(timer.elapsed(), 150);
}

TEST_F(DirectRequestTest, ASilentServerEndsAtTheIdleLimitOtherwise) {
    backend.setSilent(true);
    DirectRequestSettings s = settings();
    // With the idle limit cut to 200 ms and the whole limit still 8 s, only the idle limit can end
    // this within the 3 s await.
    s.idleLimit = 200ms;
    const DirectRequest direct(s);
    Json notACheck = get("/me");
    notACheck["connectivityCheck"] = "yes"; // only the boolean true asks for the short pair
    EXPECT_EQ(await(direct.perform(notACheck), 3s),
              DirectRequest::answer(503, "control_unavailable"));
}

TEST_F(DirectRequestTest, TransportFailuresAreControlUnavailable) {
    // A server whose authority is not trusted.
    DirectRequestSettings untrusted = settings();
    untrusted.extraAuthorities.clear();
    EXPECT_EQ(await(DirectRequest(untrusted).perform(get("/me")), 10s),
              DirectRequest::answer(503, "control_unavailable"));
    // Nothing listening any more.
    const DirectRequestSettings s = settings();
    backend.stop();
    EXPECT_EQ(await(DirectRequest(s).perform(get("/me")), 10s),
              DirectRequest::answer(503, "control_unavailable"));
}

TEST_F(DirectRequestTest, TheCompletionReceivesTheAnswerOnce) {
    int calls = 0;
    Json received;
    {
        const DirectRequest direct(settings());
        direct.perform(get("/nowhere"), [&](Json reply) {
            ++calls;
            received = std::move(reply);
        });
    } // the request outlives the object that started it
    ASSERT_TRUE(test::processUntil([&] { return calls > 0; }));
    test::drainEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received["status"], 404);
}

TEST(DirectRequestSettingsTest, TheBuildBaseEndsInTheApiPath) {
    // The base URL comes from the build and must use https. The last check ensures the API path is
    // not appended twice.
    const QUrl base = DirectRequestSettings::fromBuild().apiBase;
    EXPECT_EQ(base.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(base.path().endsWith(QStringLiteral("/api/client/v1")))
        << base.toString().toStdString();
    EXPECT_FALSE(base.path().endsWith(QStringLiteral("/api/client/v1/api/client/v1")));
}

} // namespace
} // namespace lumivane
