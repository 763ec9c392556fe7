#include "platform/linux/extension_frames.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;
using test::await;

TEST(ExtensionFrames, ReassemblesFramesHoweverTheBytesArrive) {
    const QByteArray stream = frames::encode(Json{{"type", "status"}, {"status", "connected"}}) +
                              frames::encode(Json{{"type", "reply"}, {"id", 1}, {"data", "{}"}});
    for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(7), stream.size()}) {
        frames::FrameReader reader;
        std::vector<Json> got;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.append(stream.mid(at, chunk));
            while (auto frame = reader.next())
                got.push_back(*frame);
        }
        ASSERT_EQ(got.size(), 2u) << chunk;
        EXPECT_EQ(got[0]["status"], "connected");
        EXPECT_EQ(got[1]["id"], 1);
        EXPECT_FALSE(reader.broken());
    }
}

TEST(ExtensionFrames, BadFramesBreakTheStream) {
    const auto framed = [](const QByteArray& body) {
        QByteArray bytes;
        const auto size = static_cast<quint32>(body.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(static_cast<char>((size >> shift) & 0xff));
        return bytes + body;
    };
    const QByteArray cases[] = {
        framed("[1, 2]"),
        framed("{not json"),
        framed("\"text\""),
        // Announces more than any frame may hold.
        QByteArray("\x01\x00\x00\x01", 4),
    };
    for (const auto& bytes : cases) {
        frames::FrameReader reader;
        reader.append(bytes + frames::encode(Json{{"type", "stop"}}));
        EXPECT_FALSE(reader.next()) << bytes.toStdString();
        EXPECT_TRUE(reader.broken());
        EXPECT_FALSE(reader.next());
    }
}

class LinuxTunnels : public ::testing::Test {
protected:
    LinuxTunnelOptions options() {
        return {directory_.filePath(QStringLiteral("config/vpn-profiles.json")), directory_.path(),
                500ms};
    }

    static TunnelProfile profileFor(const std::string& identifier) {
        TunnelProfile profile;
        TunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = identifier;
        protocol.serverAddress = "Lumivane";
        protocol.providerConfiguration = {{"lumivane", {{"outbound", {{"id", "secret"}}}}}};
        protocol.includeAllNetworks = true;
        profile.protocol = protocol;
        profile.localizedDescription = "Lumivane";
        profile.enabled = true;
        return profile;
    }

    // A bundle whose executable is a shell script.
    void addBundle(const QString& identifier, const QByteArray& script) {
        const QString bundle =
            directory_.filePath(QStringLiteral("Contents/Library/SystemExtensions/") + identifier +
                                QStringLiteral(".systemextension"));
        ASSERT_TRUE(QDir().mkpath(bundle));
        QFile info(bundle + QStringLiteral("/Info.json"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(QByteArray(R"({"CFBundleIdentifier": ")") + identifier.toUtf8() +
                   R"(", "CFBundleExecutable": "run"})");
        info.close();
        QFile run(bundle + QStringLiteral("/run"));
        ASSERT_TRUE(run.open(QIODevice::WriteOnly));
        run.write("#!/bin/sh\n" + script);
        run.close();
        run.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ExeOwner);
    }

    std::shared_ptr<TunnelProviderManager> savedManager(LinuxTunnelPreferences& preferences,
                                                        const std::string& identifier) {
        auto manager = preferences.makeManager();
        manager->profile = profileFor(identifier);
        await(manager->saveToPreferences());
        return manager;
    }

    QTemporaryDir directory_;
};

TEST_F(LinuxTunnels, ProfilesSurviveInAPrivateDocument) {
    {
        LinuxTunnelPreferences preferences(options());
        auto manager = preferences.makeManager();
        EXPECT_EQ(manager->connection(), nullptr);
        manager->profile = profileFor("online.example.tunnel");
        await(manager->saveToPreferences());
        EXPECT_NE(manager->connection(), nullptr);
    }
    struct stat info {};
    ASSERT_EQ(::stat(options().documentPath.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LinuxTunnelPreferences reopened(options());
    const auto managers = await(reopened.loadAllFromPreferences());
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0]->profile, profileFor("online.example.tunnel"));
    EXPECT_EQ(managers[0]->connection()->status(), TunnelStatus::disconnected);
}

TEST_F(LinuxTunnels, DamagedDocumentIsReportedAndKept) {
    ASSERT_TRUE(QDir().mkpath(directory_.filePath(QStringLiteral("config"))));
    const QByteArray damaged[] = {"{not json", R"({"profiles": {}})",
                                  R"({"profiles": [{"id": "a", "profile": {"enabled": 1}}]})"};
    for (const auto& bytes : damaged) {
        QFile file(options().documentPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        LinuxTunnelPreferences preferences(options());
        try {
            await(preferences.loadAllFromPreferences());
            ADD_FAILURE() << bytes.toStdString();
        } catch (const TunnelError& e) {
            EXPECT_STREQ(e.what(), "Не удалось прочитать настройки VPN");
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
}

TEST_F(LinuxTunnels, StartNeedsABundleInsideTheInstallTree) {
    LinuxTunnelPreferences preferences(options());
    for (const char* identifier : {"online.missing.tunnel", "../escape", ""}) {
        auto manager = savedManager(preferences, identifier);
        ASSERT_NE(manager->connection(), nullptr);
        try {
            manager->connection()->startTunnel();
            ADD_FAILURE() << identifier;
        } catch (const TunnelError& e) {
            EXPECT_STREQ(e.what(), "Расширение VPN не найдено") << identifier;
        }
        EXPECT_EQ(manager->connection()->status(), TunnelStatus::disconnected);
        EXPECT_THROW(manager->connection()->sendProviderMessage("{}", [](auto) {}), TunnelError);
    }
}

TEST_F(LinuxTunnels, ExtensionThatDiesIsADisconnectWithAnError) {
    // Reads nothing and answers nothing: the message below is pending when it exits.
    addBundle(QStringLiteral("online.example.dies"), "sleep 0.3\nexit 3\n");
    LinuxTunnelPreferences preferences(options());
    auto manager = savedManager(preferences, "online.example.dies");
    TunnelSession* session = manager->connection();
    std::vector<TunnelStatus> seen;
    QObject context;
    session->observeStatus(&context, [&] { seen.push_back(session->status()); });

    session->startTunnel();
    EXPECT_EQ(session->status(), TunnelStatus::connecting);
    std::optional<std::optional<QByteArray>> reply;
    session->sendProviderMessage(R"({"method": "status"})",
                                 [&](std::optional<QByteArray> answer) { reply = answer; });

    ASSERT_TRUE(test::processUntil([&] { return reply.has_value(); }, 5s));
    EXPECT_FALSE(*reply);
    EXPECT_EQ(session->status(), TunnelStatus::disconnected);
    EXPECT_EQ(seen, (std::vector{TunnelStatus::connecting, TunnelStatus::disconnected}));
    EXPECT_EQ(await(session->lastDisconnectError()),
              std::optional<std::string>("Расширение VPN неожиданно завершило работу"));
}

TEST_F(LinuxTunnels, StopEndsAnExtensionThatIgnoresIt) {
    addBundle(QStringLiteral("online.example.stubborn"), "exec sleep 30\n");
    LinuxTunnelPreferences preferences(options());
    auto manager = savedManager(preferences, "online.example.stubborn");
    TunnelSession* session = manager->connection();
    session->startTunnel();
    session->stopTunnel();
    EXPECT_EQ(session->status(), TunnelStatus::disconnecting);
    // Killed after the grace period; a stop asked for is no error.
    ASSERT_TRUE(
        test::processUntil([&] { return session->status() == TunnelStatus::disconnected; }, 5s));
    EXPECT_EQ(await(session->lastDisconnectError()), std::nullopt);
}

} // namespace
} // namespace lumivane::platform
