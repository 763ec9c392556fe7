/*
 * Checks how the notification service fetches a picture named in a push notification's data and
 * attaches it before showing the notification on the desktop. The fixture starts a private session
 * bus with a test notification daemon and a local HTTPS server. It points the service's settings
 * at that server, then builds a fresh service for each notification. Each test scripts the
 * server's answers, hands over one notification through show, and inspects the daemon's single
 * shown notification through shownPicture.
 */
#include "desktop_notification.h"
#include "notification_service.h"
#include "support/await.h"
#include "support/https_test_server.h"
#include "support/session_bus.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using lumivane_notifications::NotificationContent;
using lumivane_notifications::NotificationService;
using lumivane_notifications::ServiceSettings;
using test::ScriptedResponse;

// Starts with the PNG signature and pads with 'p' up to size, so pngBytes(10) is the 8 signature
// bytes plus "pp". left(size) cuts the signature when size is below 8, and pngBytes(0) is empty.
QByteArray pngBytes(qint64 size) {
    QByteArray bytes("\x89PNG\r\n\x1a\n");
    bytes.resize(size, 'p');
    return bytes.left(size);
}

// Builds a 200-style scripted answer carrying the body, with the given Content-Type; tests change
// status or headers afterwards for error and redirect cases.
ScriptedResponse picture(QByteArray body, QByteArray type = "image/png") {
    ScriptedResponse response;
    response.headers = {{"Content-Type", type}};
    response.body = std::move(body);
    return response;
}

// The picture service against a local HTTPS server standing in for the web host, showing its
// notifications to a test notification service on a private session bus.
class NotificationPictures : public ::testing::Test {
protected:
    // The host is the loopback address and the server's own port, with the server's client TLS
    // setup, so only this test server can answer. Tests may still change settings before calling
    // show.
    NotificationPictures() {
        EXPECT_TRUE(bus.running());
        EXPECT_TRUE(daemon.serveOn(bus.connect(QStringLiteral("notification-daemon"))));
        settings.host = {QStringLiteral("127.0.0.1"), server.port()};
        settings.tls = server.clientTls();
        settings.requestLimit = 2s;
        settings.resourceLimit = 2s;
        settings.timeLimit = 3s;
    }

    std::string address(const std::string& path) const { return server.url(path); }

    // Hands over a notification naming `image` under "fcm_options" and waits until it is
    // shown; then gives a late second call some time to show up.
    void show(const std::string& image, const char* key = "fcm_options") {
        QJsonObject data;
        const QString text = QString::fromStdString(image);
        // The "fcm_options" key nests the address as "image" inside an object, while any other
        // key, such as "gcm.n.image", carries the address as a plain top-level string.
        if (QLatin1String(key) == QLatin1String("fcm_options"))
            data.insert(QStringLiteral("fcm_options"),
                        QJsonObject{{QStringLiteral("image"), text}});
        else
            data.insert(QLatin1String(key), text);
        // A new service is built on every call, so settings changed by a test before show take
        // effect.
        service = std::make_unique<NotificationService>(settings);
        QDBusConnection client = bus.connect(QStringLiteral("picture-service"));
        service->receive(
            NotificationContent{
                QStringLiteral("Lumivane"), QStringLiteral("Трафик закончился"), data, {}},
            [client, this](const NotificationContent& content) {
                // Counts deliveries, so a second, late delivery of the same notification shows up
                // as handed reaching 2.
                ++handed;
                lumivane_notifications::showOnDesktop(client, content, {});
            });
        // Waits up to 10 s for the first notification. The next wait always runs the full 50 ms
        // because its predicate never holds, giving a duplicate time to arrive before the counts
        // are checked.
        ASSERT_TRUE(test::processUntil([&] { return !daemon.shown().empty(); }, 10s));
        test::processUntil([] { return false; }, 50ms);
        ASSERT_EQ(handed, 1);
        ASSERT_EQ(daemon.shown().size(), 1u);
        EXPECT_EQ(daemon.shown().front().summary, QStringLiteral("Lumivane"));
        EXPECT_EQ(daemon.shown().front().body, QStringLiteral("Трафик закончился"));
    }

    // The picture shown with the notification, empty when none.
    QByteArray shownPicture() const {
        // Reads the "image-path" hint of the first shown notification; callers run show first,
        // which asserts that exactly one is shown.
        const QString path =
            daemon.shown().front().hints.value(QStringLiteral("image-path")).toString();
        if (path.isEmpty())
            return {};
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("lumivane.png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    test::PrivateSessionBus bus;
    test::TestNotificationDaemon daemon;
    test::HttpsTestServer server;
    ServiceSettings settings;
    std::unique_ptr<NotificationService> service;
    int handed = 0;
};

// Each case breaks one rule: plain http, a host name instead of the IP, another port, a query, a
// fragment, user info, an unlisted picture name, a .jpg extension, or text that is no address at
// all.
TEST_F(NotificationPictures, AddressesOutsideTheFourPicturesAreNotDownloaded) {
    const std::string port = std::to_string(server.port());
    const std::string path = "/notification-assets/expired.png";
    const std::string cases[] = {
        "http://127.0.0.1:" + port + path,
        "https://localhost:" + port + path,
        "https://127.0.0.1:8443" + path,
        "https://127.0.0.1:" + port + path + "?size=2",
        "https://127.0.0.1:" + port + path + "#top",
        "https://user@127.0.0.1:" + port + path,
        "https://127.0.0.1:" + port + "/notification-assets/promo.png",
        "https://127.0.0.1:" + port + "/notification-assets/expired.jpg",
        "not an address",
    };
    server.on(path, picture(pngBytes(100)));
    for (const auto& address : cases) {
        SCOPED_TRACE(address);
        // Resets are needed because show asserts exactly one shown notification and one delivery.
        daemon.clear();
        handed = 0;
        show(address);
        EXPECT_TRUE(shownPicture().isEmpty());
    }
    // The address check alone must reject every case, since not even one request reaches the
    // server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NotificationPictures, AllowedPictureIsShownWithTheNotification) {
    // Exactly 1 MiB (1048576 bytes) is accepted, while the next test rejects 1048577 bytes.
    const QByteArray bytes = pngBytes(1024 * 1024);
    server.on("/notification-assets/traffic_reset.png", picture(bytes));
    show(address("/notification-assets/traffic_reset.png"), "gcm.n.image");
    EXPECT_EQ(shownPicture(), bytes);
}

// A redirect between two listed pictures is followed. A redirect from a listed picture to /other
// is not requested at all, and the notification still shows without a picture.
TEST_F(NotificationPictures, RedirectsAreFollowedOnlyToThePictures) {
    const QByteArray bytes = pngBytes(64);
    ScriptedResponse toPicture;
    toPicture.status = 302;
    toPicture.headers = {
        {"Location", QByteArray::fromStdString(address("/notification-assets/inactive.png"))}};
    server.on("/notification-assets/expired.png", toPicture);
    server.on("/notification-assets/inactive.png", picture(bytes));
    show(address("/notification-assets/expired.png"));
    EXPECT_EQ(shownPicture(), bytes);

    ScriptedResponse elsewhere;
    elsewhere.status = 302;
    elsewhere.headers = {{"Location", QByteArray::fromStdString(address("/other/expired.png"))}};
    server.on("/notification-assets/traffic_exhausted.png", elsewhere);
    server.on("/other/expired.png", picture(bytes));
    daemon.clear();
    handed = 0;
    show(address("/notification-assets/traffic_exhausted.png"));
    EXPECT_TRUE(shownPicture().isEmpty());
    for (const auto& request : server.requests())
        EXPECT_NE(request.path, "/other/expired.png");
}

TEST_F(NotificationPictures, AnswersThatAreNotASmallPngAddNoPicture) {
    struct Case {
        const char* name;
        ScriptedResponse response;
    };
    // The body is a valid small PNG, so only the 404 status should keep it out.
    ScriptedResponse missing = picture(pngBytes(10));
    missing.status = 404;
    const Case cases[] = {
        {"another type", picture(pngBytes(100), "image/jpeg")},
        {"empty", picture({})},
        {"one byte over 1 MiB", picture(pngBytes(1024 * 1024 + 1))},
        {"not found", missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/notification-assets/expired.png", c.response);
        daemon.clear();
        handed = 0;
        show(address("/notification-assets/expired.png"));
        EXPECT_TRUE(shownPicture().isEmpty());
    }
}

TEST_F(NotificationPictures, ADownloadPastTheTimeLimitIsShownOnceWithoutThePicture) {
    // Set before show because show builds the service from settings.
    settings.timeLimit = 300ms;
    ScriptedResponse slow = picture(pngBytes(40));
    slow.dripMilliseconds = 25;
    server.on("/notification-assets/expired.png", slow);
    show(address("/notification-assets/expired.png"));
    EXPECT_TRUE(shownPicture().isEmpty());
    // Long enough for the dripped answer to have ended: still one notification.
    test::processUntil([] { return false; }, 1s);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(daemon.shown().size(), 1u);
}

} // namespace
} // namespace lumivane
