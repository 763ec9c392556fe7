/*
 * Tests LumivaneConnectivityProbe against real loopback endpoints. CheckServer is a QTcpServer
 * that answers each connection with a scripted HTTP reply over TLS signed by the run's test
 * authority, counting requests and timing their arrival on a clock shared with the fixture.
 * ProbeTest::start restarts that clock just before the probe starts, so server and result
 * timestamps share one origin, and settle() pumps the event loop until a result arrives. The cases
 * pin which answers pass, how the second endpoint is staggered behind the first and then cancelled
 * or skipped, the time limits, proxy bypass and destruction before a result.
 */
#include "connectivity_probe.h"

#include "support/await.h"
#include "test_authority.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using Probe = LumivaneConnectivityProbe;

// How a check endpoint answers every request.
struct CheckAnswer {
    // The defaults are an answer that passes for the empty-204 kind of endpoint.
    int status = 204;
    QByteArray body;
    // Without a Content-Length the body ends when the connection closes.
    bool sendLength = true;
    QByteArray extraHeaders;
    // Reads the request and never answers.
    bool stall = false;

    // Each builder changes a copy, so one base answer can be varied per case without altering it.
    CheckAnswer withoutLength() const {
        CheckAnswer copy = *this;
        copy.sendLength = false;
        return copy;
    }
    CheckAnswer redirectingTo(const QByteArray& location) const {
        CheckAnswer copy = *this;
        copy.extraHeaders = "Location: " + location + "\r\n";
        return copy;
    }
    CheckAnswer stalling() const {
        CheckAnswer copy = *this;
        copy.stall = true;
        return copy;
    }
};

CheckAnswer answer(int status, QByteArray body = {}) {
    CheckAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// A check endpoint on loopback over HTTPS, with a certificate of the run's own authority.
// Records when requests arrive and when their connections go away.
class CheckServer : public QTcpServer {
public:
    // `plain`: HTTP without TLS.
    CheckServer(const standin::TestAuthority& tls, CheckAnswer answer, const QElapsedTimer& clock,
                bool plain = false)
        : tls_(tls), answer_(std::move(answer)), clock_(clock), plain_(plain) {
        // Port 0 lets the system pick a free port, which url() reads back, so servers in one test
        // never clash.
        listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const {
        // Always https; the plain-mode proxy test builds its own http URL from serverPort()
        // instead.
        return QUrl(QStringLiteral("https://127.0.0.1:%1/check").arg(serverPort()));
    }

    int requests = 0;
    std::optional<qint64> firstRequestAt;
    int closedEarly = 0;

protected:
    // Each connection gets its own buffer and answered flag, shared by its two handlers through
    // shared_ptr so they outlive this call.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(tls_.server);
        config.setPrivateKey(tls_.serverKey);
        // The server asks the client for no certificate.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(config);
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer, answered] {
            buffer->append(socket->readAll());
            // Waits for the blank line that ends the headers; once answered, later bytes are
            // ignored, so a connection counts as one request.
            if (*answered || !buffer->contains("\r\n\r\n"))
                return;
            *answered = true;
            ++requests;
            if (!firstRequestAt)
                firstRequestAt = clock_.elapsed();
            // A stalling answer still counts the request but writes nothing, leaving the probe to
            // hit its limit or cancel.
            if (answer_.stall)
                return;
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer_.status) + " Answer\r\n";
            // Without this header the client learns where the body ends only from the disconnect
            // below.
            if (answer_.sendLength)
                reply += "Content-Length: " + QByteArray::number(answer_.body.size()) + "\r\n";
            reply += answer_.extraHeaders + "Connection: close\r\n\r\n" + answer_.body;
            socket->write(reply);
            // Closing right after writing matches "Connection: close" and ends a body sent without
            // a length.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, this, [this, socket, answered] {
            // The server never closes a stalled socket itself, so a disconnect after a stalled
            // request comes from the client giving it up.
            if (*answered && answer_.stall)
                ++closedEarly;
            socket->deleteLater();
        });
        // In plain mode no handshake starts and the socket serves bare HTTP.
        if (!plain_)
            socket->startServerEncryption();
    }

private:
    const standin::TestAuthority& tls_;
    CheckAnswer answer_;
    const QElapsedTimer& clock_;
    bool plain_;
};

const standin::TestAuthority& authority() {
    // Made once and shared, so every server and every trusting client in the run use the same
    // certificates.
    static const standin::TestAuthority tls = standin::TestAuthority::make();
    return tls;
}

// Trusts the run's authority and nothing else.
QSslConfiguration trustingTestAuthority() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the system CA list, so a probe with this configuration rejects any certificate not
    // issued by the test authority.
    config.setCaCertificates({authority().authority});
    return config;
}

// Pads with 'a' to exactly size bytes and puts inside in the middle: sized(4096, "Success") makes
// 4089 'a's and inserts the 7-byte marker at offset 2048, giving 4096.
QByteArray sized(qsizetype size, const QByteArray& inside) {
    QByteArray body(size - inside.size(), 'a');
    body.insert(size / 2, inside);
    return body;
}

class ProbeTest : public ::testing::Test {
protected:
    QElapsedTimer clock;
    // Timeout, stagger before the second endpoint, and body byte limit, in that order: 1.5 s, 200
    // ms, 4096 bytes.
    Probe::Limits limits{1500ms, 200ms, 4096};

    ProbeTest() { clock.start(); }

    std::unique_ptr<CheckServer> server(CheckAnswer answer) {
        return std::make_unique<CheckServer>(authority(), std::move(answer), clock);
    }

    // A probe whose results are recorded with the time they arrived.
    struct Run {
        std::vector<bool> results;
        std::optional<qint64> at;
        std::unique_ptr<Probe> probe;
    };
    // The Run lives on the heap and the callback holds a raw pointer to it, so results land in one
    // fixed place however the unique_ptr is moved.
    std::unique_ptr<Run> start(std::vector<Probe::Target> targets,
                               QSslConfiguration tls = trustingTestAuthority()) {
        auto run = std::make_unique<Run>();
        Run* r = run.get();
        run->probe = std::make_unique<Probe>(
            std::move(targets),
            [this, r](bool ok) {
                r->results.push_back(ok);
                r->at = clock.elapsed();
            },
            std::move(tls), limits);
        // Restarted after construction and just before start(), so result times and server arrival
        // times both count from the probe's start.
        clock.restart();
        run->probe->start();
        return run;
    }
    bool settle(Run& run) {
        // Returns false if no result arrives within 10 s; later results stay in the vector, which
        // tests read to check single delivery.
        return test::processUntil([&] { return !run.results.empty(); }, 10s);
    }
};

struct AnswerCase {
    const char* name;
    CheckAnswer answer;
    // Whether the endpoint is the 204 kind (else the page with "Success").
    bool emptyKind;
    bool passes;
};

TEST_F(ProbeTest, OnlyTheExactExpectedAnswerPasses) {
    // Each case serves one answer to one target of its kind. The cases pin the status, that a 204
    // must be empty, that the marker is case-sensitive and must sit in valid UTF-8, the byte limit
    // with and without a length, and that redirects fail.
    const std::vector<AnswerCase> cases = {
        {"204, empty", answer(204), true, true},
        {"204 with a body", answer(204, "x"), true, false},
        {"204 expected, 200 empty", answer(200), true, false},
        {"204 expected, 200 with Success", answer(200, "Success"), true, false},
        {"200 with Success", answer(200, "<html>Success</html>"), false, true},
        {"200 without the marker", answer(200, "<html>Login</html>"), false, false},
        {"200 with the marker in other case", answer(200, "success"), false, false},
        {"Success with an error status", answer(500, "Success"), false, false},
        {"Success in text that is not UTF-8", answer(200, "\xff\xfeSuccess"), false, false},
        {"exactly the byte limit", answer(200, sized(4096, "Success")), false, true},
        {"one byte over the limit", answer(200, sized(4097, "Success")), false, false},
        {"long body without a length", answer(200, sized(100000, "Success")).withoutLength(), false,
         false},
        {"redirect to a login page", answer(302).redirectingTo("https://127.0.0.1:1/login"), true,
         false},
        {"redirect to a page with Success", answer(301, "Success").redirectingTo("/success"), false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto endpoint = server(c.answer);
        // Both standard targets point at the same server; only the one of the case's kind is
        // probed.
        const auto pair = Probe::standardTargets(endpoint->url(), endpoint->url());
        const std::vector<Probe::Target> targets{c.emptyKind ? pair[0] : pair[1]};
        // The static run() gives an awaitable result, awaited here on the event loop.
        EXPECT_EQ(test::await(Probe::run(targets, trustingTestAuthority(), limits)), c.passes);
        // A redirect is the answer itself: nothing follows it.
        EXPECT_EQ(endpoint->requests, 1);
    }
}

TEST_F(ProbeTest, FirstEndpointAnsweringRightAwayLeavesTheSecondUntouched) {
    // Room for the first answer's TLS handshake on a loaded machine under sanitizers.
    limits.stagger = 1500ms;
    auto first = server(answer(204));
    auto second = server(answer(200, "Success"));
    auto run = start(Probe::standardTargets(first->url(), second->url()));
    ASSERT_TRUE(settle(*run));
    EXPECT_EQ(run->results, std::vector<bool>{true});
    // The result came before the stagger elapsed, so the second endpoint was never needed.
    EXPECT_LT(*run->at, limits.stagger.count());

    // The stagger timer fires into a finished probe.
    test::processUntil([] { return false; }, limits.stagger + 300ms);
    // Even after the stagger passed, no request reached the second endpoint and no second result
    // was reported.
    EXPECT_EQ(second->requests, 0);
    EXPECT_EQ(run->results.size(), 1u);
}

TEST_F(ProbeTest, FailedFirstEndpointStartsTheSecondAtOnce) {
    // With a 3 s stagger, a result under 2 s proves the second endpoint started on the first one's
    // failure, not on the timer.
    limits.stagger = 3s;
    auto first = server(answer(200));
    auto second = server(answer(200, "Success"));
    auto run = start(Probe::standardTargets(first->url(), second->url()));
    ASSERT_TRUE(settle(*run));
    EXPECT_EQ(run->results, std::vector<bool>{true});
    EXPECT_LT(*run->at, 2000);
    EXPECT_EQ(second->requests, 1);
}

TEST_F(ProbeTest, StalledFirstEndpointIsOvertakenAndCancelled) {
    // A 5 s timeout leaves only the stagger able to bring in the second endpoint, and only that
    // endpoint able to give an early result.
    limits.timeout = 5s;
    auto first = server(answer(204).stalling());
    auto second = server(answer(200, "Success"));
    auto run = start(Probe::standardTargets(first->url(), second->url()));
    ASSERT_TRUE(settle(*run));
    EXPECT_EQ(run->results, std::vector<bool>{true});
    ASSERT_TRUE(second->firstRequestAt);
    // The second endpoint was asked no earlier than the 200 ms stagger.
    EXPECT_GE(*second->firstRequestAt, limits.stagger.count());
    // The result does not wait for the stalled endpoint's limit.
    EXPECT_LT(*run->at, 3000);
    // Its request is given up, not left open.
    EXPECT_TRUE(test::processUntil([&] { return first->closedEarly == 1; }, 3s));
}

TEST_F(ProbeTest, BothEndpointsStallingFailsAfterTheLimit) {
    // The expected finish is stagger plus timeout, 100 + 400 = 500 ms, checked with 20 ms of slack
    // below.
    limits = {400ms, 100ms, 4096};
    auto first = server(answer(204).stalling());
    auto second = server(answer(200, "Success").stalling());
    auto run = start(Probe::standardTargets(first->url(), second->url()));
    ASSERT_TRUE(settle(*run));
    EXPECT_EQ(run->results, std::vector<bool>{false});
    // The second started 0.1 s later and had its own 0.4 s.
    EXPECT_GE(*run->at, 480);
    EXPECT_LT(*run->at, 3000);
    EXPECT_EQ(first->requests, 1);
    EXPECT_EQ(second->requests, 1);
}

TEST_F(ProbeTest, BothEndpointsFailingFailsOnce) {
    auto first = server(answer(503));
    auto second = server(answer(200, "Blocked"));
    auto run = start(Probe::standardTargets(first->url(), second->url()));
    ASSERT_TRUE(settle(*run));
    // Waits twice the stagger after the result, so a late second report would show up.
    test::processUntil([] { return false; }, limits.stagger * 2);
    EXPECT_EQ(run->results, std::vector<bool>{false});
    EXPECT_EQ(first->requests, 1);
    EXPECT_EQ(second->requests, 1);
}

TEST_F(ProbeTest, UnreachableAndUntrustedEndpointsFail) {
    auto untrusted = server(answer(204));
    // Nothing is expected to listen on port 1 of loopback, so the connection is refused.
    const QUrl closed(QStringLiteral("https://127.0.0.1:1/check"));
    struct Case {
        const char* name;
        QUrl url;
        QSslConfiguration tls;
    };
    const std::vector<Case> cases = {
        {"nothing listens", closed, trustingTestAuthority()},
        {"certificate of an unknown authority", untrusted->url(),
         QSslConfiguration::defaultConfiguration()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first standard target is used, so each case makes a single attempt.
        const std::vector<Probe::Target> targets{Probe::standardTargets(c.url, c.url)[0]};
        EXPECT_FALSE(test::await(Probe::run(targets, c.tls, limits)));
    }
}

// Sends every request to one proxy, loopback included (the plain application proxy leaves
// loopback alone, which would hide a probe that uses it).
class EverythingThroughProxy : public QNetworkProxyFactory {
public:
    explicit EverythingThroughProxy(quint16 port) : port_(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override {
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port_)};
    }

private:
    quint16 port_;
};

// A name that /etc/hosts gives to 127.0.0.1, other than "localhost"; empty when there is none.
QString otherLoopbackName() {
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly))
        return {};
    while (!hosts.atEnd()) {
        // Drops everything from '#' on, so comment lines and trailing comments are ignored.
        const QString line = QString::fromUtf8(hosts.readLine()).section(QLatin1Char('#'), 0, 0);
        const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only IPv4 loopback lines with at least one name are considered.
        if (fields.size() < 2 || fields[0] != QStringLiteral("127.0.0.1"))
            continue;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            // Skips "localhost" and every name beginning with it, since those would bypass the
            // proxy anyway.
            if (!fields[i].startsWith(QStringLiteral("localhost")))
                return fields[i];
        }
    }
    return {};
}

TEST_F(ProbeTest, ConfiguredProxiesAreNotUsed) {
    // Qt never proxies names it knows as loopback ("localhost", 127.0.0.1), so the endpoint is
    // reached through another name of loopback, taken from the hosts file so that finding it
    // asks no name server.
    const QString name = otherLoopbackName();
    if (name.isEmpty())
        GTEST_SKIP() << "no other name of loopback in /etc/hosts";

    // A proxy that refuses every connection: a probe going through it would fail.
    QTcpServer deadProxy;
    ASSERT_TRUE(deadProxy.listen(QHostAddress::LocalHost, 0));
    const quint16 proxyPort = deadProxy.serverPort();
    deadProxy.close();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));

    // Plain HTTP, so the outcome depends only on whether the proxy is used, not on a certificate
    // matching the other name.
    CheckServer endpoint(authority(), answer(204), clock, true);
    QUrl url(QStringLiteral("http://127.0.0.1/check"));
    url.setHost(name);
    url.setPort(endpoint.serverPort());
    const std::vector<Probe::Target> targets{Probe::standardTargets(url, url)[0]};
    const bool passed = test::await(Probe::run(targets, trustingTestAuthority(), limits));
    // The application proxy is process-wide, so it is reset right after the run, before the
    // checks, keeping later tests off the dead proxy.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    EXPECT_TRUE(passed);
    EXPECT_EQ(endpoint.requests, 1);
}

TEST_F(ProbeTest, StartsOnceAndReportsNothingWhenDroppedEarly) {
    auto first = server(answer(204).stalling());
    auto second = server(answer(200, "Success").stalling());
    auto run = start(Probe::standardTargets(first->url(), second->url()));
    // A second start() while the first is running must send no new request.
    run->probe->start();
    test::processUntil([&] { return second->requests > 0; }, 5s);
    // Once the second endpoint has been asked too, another start() still adds no request to either
    // endpoint.
    run->probe->start();
    EXPECT_EQ(first->requests, 1);
    EXPECT_EQ(second->requests, 1);

    // Destroying the probe while both requests stall must keep the callback from running, even
    // after the timeout has passed.
    run->probe.reset();
    test::processUntil([] { return false; }, limits.timeout + 300ms);
    EXPECT_TRUE(run->results.empty());
}

TEST_F(ProbeTest, NoTargetsIsAFailure) {
    // An empty target list gives false instead of never finishing.
    EXPECT_FALSE(test::await(Probe::run({}, trustingTestAuthority(), limits)));
}

TEST(ProbeTargets, StandardListExpectsAnEmpty204ThenASuccessPage) {
    // The no-argument overload returns the built-in endpoints; only their kind and scheme are
    // checked, not their hosts.
    const auto& targets = Probe::standardTargets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].status, 204);
    EXPECT_TRUE(targets[0].marker.isEmpty());
    EXPECT_EQ(targets[1].status, 200);
    EXPECT_EQ(targets[1].marker, QStringLiteral("Success"));
    for (const auto& target : targets)
        EXPECT_EQ(target.url.scheme(), QStringLiteral("https"));
}

} // namespace
} // namespace lumivane
