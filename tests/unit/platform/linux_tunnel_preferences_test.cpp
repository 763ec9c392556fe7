/*
 * Checks the length-prefixed JSON frames that pass between the host and a tunnel extension, then
 * drives LinuxTunnelPreferences against a temporary install tree. The frame tests feed bytes to
 * FrameReader and check that whole frames come out. They also check that readExtensionFrame and
 * readHostFrame sort decoded objects by type and field types, and that a bad frame leaves the
 * reader broken. The LinuxTunnels fixture writes shell-script bundles into the tree, saves a
 * profile through a manager, and then starts, stops or restarts its session, recording the status
 * sequence and the disconnect reason. Waiting is done by running the event loop with processUntil
 * under time limits.
 */
#include "common/extension_frames.h"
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
    // The two frames are cut into pieces of 1, 3 and 7 bytes and into one whole piece, so the
    // boundaries of frames and length prefixes fall inside pieces as well as between them.
    for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(7), stream.size()}) {
        frames::FrameReader reader;
        std::vector<Json> got;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.append(stream.mid(at, chunk));
            // next() yields a frame only once all of its bytes have arrived, so it is drained
            // after every append; with 1-byte pieces most appends yield nothing.
            while (auto frame = reader.next())
                got.push_back(*frame);
        }
        // The chunk size is printed with a failure, which shows which split lost a frame.
        ASSERT_EQ(got.size(), 2u) << chunk;
        EXPECT_EQ(got[0]["status"], "connected");
        EXPECT_EQ(got[1]["id"], 1);
        EXPECT_FALSE(reader.broken());
    }
}

// The outer object plus 255 arrays make 256 levels of nesting, which must still be read;
// BadFramesBreakTheStream shows that 257 levels break the stream.
TEST(ExtensionFrames, NestingUpToTheLimitIsRead) {
    // Brackets inside texts do not count.
    const QByteArray body = R"({"type": "status", "t": "[[[[{{{{", "x": )" + QByteArray(255, '[') +
                            QByteArray(255, ']') + "}";
    frames::FrameReader reader;
    reader.append(frames::encode(Json::parse(body.toStdString())));
    const auto frame = reader.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["t"], "[[[[{{{{");
    EXPECT_FALSE(reader.broken());
}

// Each sample object is read both as a frame from the extension and as a frame from the host.
TEST(ExtensionFrames, FieldsAreReadWithTheirTypesChecked) {
    struct Case {
        const char* frame;
        // What the host makes of it as a frame from the extension, and the extension as one
        // from the host: "bad" breaks the stream, "other" is skipped, anything else is read.
        const char* fromExtension;
        const char* fromHost;
    };
    // A missing or non-text "type" breaks either direction. A known type with a required field of
    // the wrong type, or missing, breaks only the direction that type belongs to, and the other
    // direction skips it. An unknown type such as "later" is skipped by both. A reply's "data" may
    // be text, null or absent but not an object, and a stop's extra fields are ignored.
    const Case cases[] = {
        {R"({"type": 5})", "bad", "bad"},
        {R"({"status": "connected"})", "bad", "bad"},
        {R"({"type": null})", "bad", "bad"},
        {R"({"type": "status", "status": 7})", "bad", "other"},
        {R"({"type": "status"})", "bad", "other"},
        {R"({"type": "status", "status": "connected"})", "status", "other"},
        {R"({"type": "reply", "id": "1", "data": "{}"})", "bad", "other"},
        {R"({"type": "reply", "id": 1.5, "data": "{}"})", "bad", "other"},
        {R"({"type": "reply", "id": 1, "data": {}})", "bad", "other"},
        {R"({"type": "reply", "id": 1, "data": "{}"})", "reply", "other"},
        {R"({"type": "reply", "id": 1, "data": null})", "reply", "other"},
        {R"({"type": "reply", "id": 1})", "reply", "other"},
        {R"({"type": "disconnectError", "message": ["x"]})", "bad", "other"},
        {R"({"type": "disconnectError", "message": "x"})", "disconnectError", "other"},
        {R"({"type": "start", "configuration": 5})", "other", "bad"},
        {R"({"type": "start", "configuration": [1]})", "other", "bad"},
        {R"({"type": "start"})", "other", "bad"},
        {R"({"type": "start", "configuration": {}})", "other", "start"},
        {R"({"type": "message", "id": 1, "data": 5})", "other", "bad"},
        {R"({"type": "message", "id": "1", "data": "{}"})", "other", "bad"},
        {R"({"type": "message", "data": "{}"})", "other", "bad"},
        {R"({"type": "message", "id": 1, "data": "{}"})", "other", "message"},
        {R"({"type": "stop", "why": 5})", "other", "stop"},
        {R"({"type": "later"})", "other", "other"},
    };
    // Maps a read result to its case name: an empty optional is "bad", the three extension
    // alternatives get their own names, and any other alternative is "other".
    const auto extensionKind = [](const std::optional<frames::ExtensionFrame>& read) {
        if (!read)
            return "bad";
        return std::visit(
            [](const auto& frame) {
                using T = std::decay_t<decltype(frame)>;
                if constexpr (std::is_same_v<T, frames::StatusFrame>)
                    return "status";
                else if constexpr (std::is_same_v<T, frames::ReplyFrame>)
                    return "reply";
                else if constexpr (std::is_same_v<T, frames::DisconnectErrorFrame>)
                    return "disconnectError";
                else
                    return "other";
            },
            *read);
    };
    // The same mapping for frames from the host, with start, message and stop as the named
    // alternatives.
    const auto hostKind = [](const std::optional<frames::HostFrame>& read) {
        if (!read)
            return "bad";
        return std::visit(
            [](const auto& frame) {
                using T = std::decay_t<decltype(frame)>;
                if constexpr (std::is_same_v<T, frames::StartFrame>)
                    return "start";
                else if constexpr (std::is_same_v<T, frames::MessageFrame>)
                    return "message";
                else if constexpr (std::is_same_v<T, frames::StopFrame>)
                    return "stop";
                else
                    return "other";
            },
            *read);
    };
    for (const auto& c : cases) {
        const Json frame = Json::parse(c.frame);
        // The frame text is printed with a failure, so the failing row can be found.
        EXPECT_STREQ(extensionKind(frames::readExtensionFrame(frame)), c.fromExtension) << c.frame;
        EXPECT_STREQ(hostKind(frames::readHostFrame(frame)), c.fromHost) << c.frame;
    }

    // The values come through as sent.
    const auto reply = frames::readExtensionFrame(Json::parse(R"({"type": "reply", "id": 7,
                                                                  "data": "{\"a\": 1}"})"));
    ASSERT_TRUE(reply && std::holds_alternative<frames::ReplyFrame>(*reply));
    EXPECT_EQ(std::get<frames::ReplyFrame>(*reply).id, 7);
    // The reply's data stays the exact text it was sent as; it is not parsed into an object.
    EXPECT_EQ(std::get<frames::ReplyFrame>(*reply).data, std::optional<std::string>(R"({"a": 1})"));
    const auto start = frames::readHostFrame(
        Json::parse(R"({"type": "start", "configuration": {"lumivane": {"killSwitch": true}}})"));
    ASSERT_TRUE(start && std::holds_alternative<frames::StartFrame>(*start));
    // The configuration comes through as the whole nested object.
    EXPECT_EQ(std::get<frames::StartFrame>(*start).configuration,
              Json::parse(R"({"lumivane": {"killSwitch": true}})"));
}

// Each bad frame is followed by a valid stop frame, which must never be read, because once broken
// the reader stays broken.
TEST(ExtensionFrames, BadFramesBreakTheStream) {
    // Builds a frame by hand: the body size as four bytes, most significant first, then the body.
    // For "[1, 2]" the prefix is 0, 0, 0, 6.
    const auto framed = [](const QByteArray& body) {
        QByteArray bytes;
        const auto size = static_cast<quint32>(body.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(static_cast<char>((size >> shift) & 0xff));
        return bytes + body;
    };
    // The arrays and the string are not objects. The raw bytes 01 00 00 01 announce a body of
    // 16,777,217 bytes. The last case is the outer object plus 256 arrays, 257 levels, one past
    // what NestingUpToTheLimitIsRead reads.
    const QByteArray cases[] = {
        framed("[1, 2]"),
        framed("{not json"),
        framed("\"text\""),
        // Announces more than any frame may hold.
        QByteArray("\x01\x00\x00\x01", 4),
        // One level deeper than anything the codec carries on.
        framed(R"({"type": "status", "x": )" + QByteArray(256, '[') + QByteArray(256, ']') + "}"),
    };
    for (const auto& bytes : cases) {
        frames::FrameReader reader;
        reader.append(bytes + frames::encode(Json{{"type", "stop"}}));
        // next() returns nothing at the bad frame and sets broken; the second next() shows that
        // the stop frame behind it stays unread.
        EXPECT_FALSE(reader.next()) << bytes.toStdString();
        EXPECT_TRUE(reader.broken());
        EXPECT_FALSE(reader.next());
    }
}

// Each test gets its own temporary directory, which serves both as the install tree searched for
// bundles and as the home of the profile document under config/.
class LinuxTunnels : public ::testing::Test {
protected:
    // Every call builds the same options, so a second LinuxTunnelPreferences built over them reads
    // the document the first one wrote.
    LinuxTunnelOptions options() {
        return {directory_.filePath(QStringLiteral("config/vpn-profiles.json")), directory_.path(),
                500ms};
    }

    // Gives a profile whose provider configuration carries a nested "id". Tests compare whole
    // profiles against it after a reload, so every field set here must survive the save.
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

    // Saving is what gives the manager its session; before saveToPreferences, connection() is
    // null.
    std::shared_ptr<TunnelProviderManager> savedManager(LinuxTunnelPreferences& preferences,
                                                        const std::string& identifier) {
        auto manager = preferences.makeManager();
        manager->profile = profileFor(identifier);
        await(manager->saveToPreferences());
        return manager;
    }

    QTemporaryDir directory_;
};

// The inner scope destroys the first preferences object before the file is inspected and reopened,
// so the reload reads only what reached the disk.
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
    // Masking with 0777 keeps only the permission bits, and the document must be 0600: read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LinuxTunnelPreferences reopened(options());
    const auto managers = await(reopened.loadAllFromPreferences());
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0]->profile, profileFor("online.example.tunnel"));
    // A reloaded manager has a session again, and that session starts out disconnected.
    EXPECT_EQ(managers[0]->connection()->status(), TunnelStatus::disconnected);
}

// Covers three damaged documents: text that does not parse, "profiles" given as an object instead
// of a list, and a profile whose "enabled" is a number. Each load must throw TunnelError with this
// sentence, and afterwards the file must still hold exactly the bytes that were written.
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
        // The same QFile object is reopened for reading after its write was closed.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
}

// Covers an identifier with no bundle, one that climbs out of the tree with "../", and an empty
// one. Each fails with the same error, leaves the session disconnected, and makes
// sendProviderMessage throw at once.
TEST_F(LinuxTunnels, StartNeedsABundleInsideTheInstallTree) {
    LinuxTunnelPreferences preferences(options());
    for (const char* identifier : {"online.missing.tunnel", "../escape", ""}) {
        auto manager = savedManager(preferences, identifier);
        ASSERT_NE(manager->connection(), nullptr);
        try {
            await(manager->connection()->startTunnel());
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
    // The observer is tied to context, which lives until the end of the test, and records the
    // status after each change.
    session->observeStatus(&context, [&] { seen.push_back(session->status()); });

    await(session->startTunnel());
    // startTunnel returns once the extension is launched; the status stays connecting because this
    // script never sends a status frame.
    EXPECT_EQ(session->status(), TunnelStatus::connecting);
    // The nested optional tells "no callback yet" (the outer one is empty) apart from "callback
    // with no answer" (the inner one is empty).
    std::optional<std::optional<QByteArray>> reply;
    session->sendProviderMessage(R"({"method": "status"})",
                                 [&](std::optional<QByteArray> answer) { reply = answer; });

    ASSERT_TRUE(test::processUntil([&] { return reply.has_value(); }, 5s));
    // The pending message is answered with nothing when the extension exits, rather than being
    // left waiting.
    EXPECT_FALSE(*reply);
    EXPECT_EQ(session->status(), TunnelStatus::disconnected);
    // Exactly two changes are recorded: connected never appears, and disconnected is announced
    // once.
    EXPECT_EQ(seen, (std::vector{TunnelStatus::connecting, TunnelStatus::disconnected}));
    // Every poll sees the reason, not only the first.
    for (int poll = 0; poll < 2; ++poll)
        EXPECT_EQ(await(session->lastDisconnectError()),
                  std::optional<std::string>("Расширение VPN неожиданно завершило работу"))
            << poll;
}

TEST_F(LinuxTunnels, StopEndsAnExtensionThatIgnoresIt) {
    // "exec sleep 30" replaces the shell, so the launched process itself sleeps and takes no
    // notice of a stop request.
    addBundle(QStringLiteral("online.example.stubborn"), "exec sleep 30\n");
    LinuxTunnelPreferences preferences(options());
    auto manager = savedManager(preferences, "online.example.stubborn");
    TunnelSession* session = manager->connection();
    await(session->startTunnel());
    session->stopTunnel();
    // stopTunnel returns at once with the status disconnecting; disconnected comes only after the
    // process is ended, so the wait below is needed.
    EXPECT_EQ(session->status(), TunnelStatus::disconnecting);
    // Killed after the grace period; a stop asked for is no error.
    ASSERT_TRUE(
        test::processUntil([&] { return session->status() == TunnelStatus::disconnected; }, 5s));
    EXPECT_EQ(await(session->lastDisconnectError()), std::nullopt);
}

// A shell line that writes `frame` to the host's socket, byte for byte.
QByteArray writeFrame(const QByteArray& body) {
    QByteArray framed;
    const auto size = static_cast<quint32>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        framed.append(static_cast<char>((size >> shift) & 0xff));
    framed += body;
    QByteArray line = "printf '";
    // Each byte of the length prefix and body becomes a three-digit octal escape for printf; a
    // 2-byte body starts with \000\000\000\002. NULs, quotes and non-ASCII bytes therefore reach
    // file descriptor 3 without the shell changing them.
    for (const char c : framed)
        line += "\\" + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
    return line + "' >&3\n";
}

// Each hostile frame arrives 0.2 s after a valid status frame, and the script then sleeps. The
// only way to reach disconnected is the host rejecting the frame, and the reason it gives matches
// that of an extension that exits.
TEST_F(LinuxTunnels, ExtensionSendingAFieldOfTheWrongTypeIsDisconnected) {
    // The cases are a wrong type for "type", "status", "id", "data" and "message", a missing
    // "type", and nesting 5000 levels deep.
    const QByteArray hostile[] = {
        R"({"type": 5})",
        R"({"type": "status", "status": 7})",
        R"({"type": "reply", "id": "1", "data": "{}"})",
        R"({"type": "reply", "id": 1, "data": {"state": "connected"}})",
        R"({"type": "disconnectError", "message": 1})",
        R"({"status": "connected"})",
        R"({"type": "status", "status": "connected", "x": )" + QByteArray(5000, '[') +
            QByteArray(5000, ']') + "}",
    };
    LinuxTunnelPreferences preferences(options());
    for (const auto& frame : hostile) {
        SCOPED_TRACE(frame.left(60).toStdString());
        const QString identifier = QStringLiteral("online.example.hostile");
        // The bundle tree is removed and rewritten each round, so the fresh script carries the
        // current hostile frame under the same identifier.
        QDir(directory_.filePath(QStringLiteral("Contents"))).removeRecursively();
        // A good frame first: the session is up when the bad one arrives.
        addBundle(identifier, writeFrame(R"({"type": "status", "status": "connected"})") +
                                  "sleep 0.2\n" + writeFrame(frame) + "exec sleep 30\n");
        auto manager = savedManager(preferences, identifier.toStdString());
        TunnelSession* session = manager->connection();
        await(session->startTunnel());
        // Reaching connected first proves the good frame was taken before the bad one arrived.
        ASSERT_TRUE(
            test::processUntil([&] { return session->status() == TunnelStatus::connected; }, 5s));
        ASSERT_TRUE(test::processUntil(
            [&] { return session->status() == TunnelStatus::disconnected; }, 5s));
        EXPECT_EQ(await(session->lastDisconnectError()),
                  std::optional<std::string>("Расширение VPN неожиданно завершило работу"));
    }
}

TEST_F(LinuxTunnels, StartWhileAnExtensionRunsEndsItAndStartsAnew) {
    // Ignores "stop": it goes only when killed after the grace period.
    const QString pids = directory_.filePath(QStringLiteral("pids"));
    // Each launch appends its shell's pid to the pids file before exec replaces the shell with
    // sleep, so the file holds one line per launched extension.
    addBundle(QStringLiteral("online.example.stubborn"),
              "echo $$ >> '" + pids.toUtf8() + "'\nexec sleep 30\n");
    LinuxTunnelPreferences preferences(options());
    auto manager = savedManager(preferences, "online.example.stubborn");
    TunnelSession* session = manager->connection();
    std::vector<TunnelStatus> seen;
    QObject context;
    session->observeStatus(&context, [&] { seen.push_back(session->status()); });
    // Counts launches by lines: "1\n2\n" splits into three parts, and minus one gives 2. With no
    // file yet, the count is 0.
    const auto started = [&] {
        QFile file(pids);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n').size() - 1 : 0;
    };

    await(session->startTunnel());
    ASSERT_TRUE(test::processUntil([&] { return started() == 1; }, 5s));
    // Two starts while the first extension runs: the later one supersedes the earlier.
    auto superseded = session->startTunnel();
    auto latest = session->startTunnel();
    EXPECT_EQ(session->status(), TunnelStatus::connecting);
    try {
        await(std::move(superseded));
        ADD_FAILURE() << "a superseded start reported success";
    } catch (const TunnelError& e) {
        EXPECT_STREQ(e.what(), "Запуск VPN-туннеля отменён");
    }
    await(std::move(latest));
    // Exactly one more launch happens, so the superseded start never launched an extension of its
    // own.
    ASSERT_TRUE(test::processUntil([&] { return started() == 2; }, 5s));
    // The switch never showed the tunnel as down.
    EXPECT_EQ(seen, std::vector{TunnelStatus::connecting});
    EXPECT_EQ(session->status(), TunnelStatus::connecting);

    // A stop after a start that waits: the tunnel ends, the start fails.
    auto waiting = session->startTunnel();
    session->stopTunnel();
    EXPECT_EQ(session->status(), TunnelStatus::disconnecting);
    EXPECT_THROW(await(std::move(waiting)), TunnelError);
    ASSERT_TRUE(
        test::processUntil([&] { return session->status() == TunnelStatus::disconnected; }, 5s));
    EXPECT_EQ(started(), 2);
    EXPECT_EQ(await(session->lastDisconnectError()), std::nullopt);
}

} // namespace
} // namespace lumivane::platform
