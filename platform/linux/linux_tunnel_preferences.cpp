/*
 * Stores VPN profiles as one JSON document of id and profile entries, and runs each saved
 * profile's tunnel as a child extension process. LinuxTunnelManager edits one profile and writes
 * it back through readDocument and writeDocument. LinuxTunnelPreferences::session hands out one
 * LinuxTunnelSession per profile id, created on first use and kept for the life of the
 * preferences. A session reads the saved profile at each start, finds the extension's executable
 * from its bundle identifier, and talks to it over a socket pair with encoded JSON frames: start,
 * stop and message frames go out, and status, reply and disconnect-error frames come back. Tickets
 * order overlapping starts and stops so that only the latest request goes through.
 */
#include "platform/linux/linux_tunnel_preferences.h"

#include "common/extension_frames.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/linux_system_extensions.h"
#include "platform/secure_store.h"

#include "common/async.h"
#include "common/json_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumivane::platform {

// Gives each status the name used in status frames, which statusFromName reverses; a value outside
// the enumerators falls through to "invalid".
const char* tunnelStatusName(TunnelStatus status) {
    switch (status) {
    case TunnelStatus::invalid:
        return "invalid";
    case TunnelStatus::disconnected:
        return "disconnected";
    case TunnelStatus::connecting:
        return "connecting";
    case TunnelStatus::connected:
        return "connected";
    case TunnelStatus::reasserting:
        return "reasserting";
    case TunnelStatus::disconnecting:
        return "disconnecting";
    }
    return "invalid";
}

namespace {

const char* const readFailed = "Не удалось прочитать настройки VPN";
const char* const writeFailed = "Не удалось сохранить настройки VPN";
const char* const noExtension = "Расширение VPN не найдено";
const char* const extensionFailed = "Не удалось запустить расширение VPN";
const char* const extensionDied = "Расширение VPN неожиданно завершило работу";
const char* const notRunning = "VPN-туннель не запущен";
const char* const startSuperseded = "Запуск VPN-туннеля отменён";

// Searches the six statuses by name; an unknown name yields nullopt, which handleFrame ignores.
std::optional<TunnelStatus> statusFromName(const std::string& name) {
    for (auto status :
         {TunnelStatus::invalid, TunnelStatus::disconnected, TunnelStatus::connecting,
          TunnelStatus::connected, TunnelStatus::reasserting, TunnelStatus::disconnecting}) {
        if (name == tunnelStatusName(status))
            return status;
    }
    return std::nullopt;
}

} // namespace

// Writes a profile in the shape profileFromJson reads; the protocol key is present only when the
// profile has a protocol, and onDemandRules and providerConfiguration are copied as raw JSON.
Json profileToJson(const TunnelProfile& profile) {
    Json json = Json::object();
    json["localizedDescription"] = profile.localizedDescription;
    json["enabled"] = profile.enabled;
    json["onDemandEnabled"] = profile.onDemandEnabled;
    json["onDemandRules"] = profile.onDemandRules;
    if (profile.protocol) {
        const auto& p = *profile.protocol;
        json["protocol"] = Json{{"providerBundleIdentifier", p.providerBundleIdentifier},
                                {"serverAddress", p.serverAddress},
                                {"providerConfiguration", p.providerConfiguration},
                                {"includeAllNetworks", p.includeAllNetworks},
                                {"excludeLocalNetworks", p.excludeLocalNetworks},
                                {"excludeAPNs", p.excludeAPNs}};
    }
    return json;
}

TunnelProfile profileFromJson(const Json& json) {
    // Throws nlohmann's type errors, or the read error itself, on a damaged entry; the caller
    // turns them into one sentence.
    TunnelProfile profile;
    profile.localizedDescription = json.at("localizedDescription").get<std::string>();
    profile.enabled = json.at("enabled").get<bool>();
    profile.onDemandEnabled = json.at("onDemandEnabled").get<bool>();
    // onDemandRules is taken as any JSON value, unlike providerConfiguration below, which must be
    // an object.
    profile.onDemandRules = json.at("onDemandRules");
    // A missing protocol key leaves profile.protocol empty; such a profile can be saved, but
    // connection() gives no session for it.
    if (const auto it = json.find("protocol"); it != json.end()) {
        TunnelProviderProtocol p;
        p.providerBundleIdentifier = it->at("providerBundleIdentifier").get<std::string>();
        p.serverAddress = it->at("serverAddress").get<std::string>();
        p.providerConfiguration = it->at("providerConfiguration");
        // What a start hands the extension: always an object.
        if (!p.providerConfiguration.is_object())
            throw TunnelError(readFailed);
        p.includeAllNetworks = it->at("includeAllNetworks").get<bool>();
        p.excludeLocalNetworks = it->at("excludeLocalNetworks").get<bool>();
        p.excludeAPNs = it->at("excludeAPNs").get<bool>();
        profile.protocol = std::move(p);
    }
    return profile;
}

// One profile's tunnel: the extension process and the frames exchanged with it. At most one
// extension runs per profile; a start while one runs (or is still going down) ends it first
// and then starts the configuration saved at the time of that start.
class LinuxTunnelSession final : public QObject, public TunnelSession {
public:
    // Holds a reference to the preferences, which own this session through sessions_ and so
    // outlive it.
    LinuxTunnelSession(LinuxTunnelPreferences& preferences, std::string id)
        : preferences_(preferences), id_(std::move(id)) {}

    ~LinuxTunnelSession() override {
        // A start still waiting stays suspended: its caller may be gone already, so nothing
        // is resumed from here.
        if (process_ != nullptr) {
            // Cutting all of the process's connections first keeps finished from reaching ended()
            // while the session is being destroyed.
            process_->disconnect();
            process_->kill();
            // Waits up to one second for the kill; the socket is a child of this object and is
            // deleted with it.
            process_->waitForFinished(1000);
        }
    }

    TunnelStatus status() const override { return status_; }

    QCoro::Task<void> startTunnel() override {
        // A later start or a stop makes this one stale.
        const std::uint64_t ticket = ++ticket_;
        // The document is read now, so a start uses the configuration saved at this moment even if
        // it then waits for an older extension to go.
        const auto profile = preferences_.savedProfile(id_);
        if (!profile || !profile->protocol)
            throw TunnelError(extensionFailed);
        // Resolved before any waiting, so a missing extension fails this start without touching
        // the running one.
        const QString executable =
            findExecutable(QString::fromStdString(profile->protocol->providerBundleIdentifier));

        // Each pass asks the current extension to stop and waits on its completer; the check after
        // the wait drops this start when a later start or a stop has bumped ticket_ in the
        // meantime.
        while (process_ != nullptr) {
            // The running extension knows only the configuration it was started with: it is
            // told to stop, and the session stays "connecting" until the new one runs.
            waitingStart_ = ticket;
            setStatus(TunnelStatus::connecting);
            endProcess();
            // Taken into a local before awaiting, because launch replaces gone_ while this
            // coroutine is suspended.
            const Completer<> gone = gone_;
            co_await gone;
            if (ticket != ticket_)
                throw TunnelError(startSuperseded);
        }
        // Cleared so that finish() for the extension launched next reports disconnected in the
        // normal way.
        waitingStart_.reset();
        auto launched = launch(profile->protocol->providerConfiguration, executable);
        co_await std::move(launched);
        // Checked again after the launch: a stop or another start during the wait for
        // QProcess::started makes this start stale even though its process runs.
        if (ticket != ticket_)
            throw TunnelError(startSuperseded);
    }

    void stopTunnel() override {
        // Also supersedes a start that waits for the running extension to go.
        ++ticket_;
        // With no extension, bumping the ticket is all that is needed, and the status is left as
        // it is.
        if (process_ == nullptr)
            return;
        setStatus(TunnelStatus::disconnecting);
        // endProcess ignores calls while a stop is under way, so repeated stops send a single stop
        // frame.
        endProcess();
    }

    // Files the reply handler under a fresh id that the extension echoes in its reply frame; the
    // handler runs once, either with the reply or with nullopt when the extension goes. Rejected
    // once a stop has begun.
    void sendProviderMessage(const QByteArray& message, ReplyHandler reply) override {
        if (process_ == nullptr || socket_ == nullptr || stopping_)
            throw TunnelError(notRunning);
        // Ids start at 1 and keep growing for the session's lifetime, across restarts of the
        // extension.
        const std::int64_t id = ++nextMessage_;
        pending_.emplace(id, std::move(reply));
        send(Json{{"type", "message"}, {"id", id}, {"data", message.toStdString()}});
    }

    QCoro::Task<std::optional<std::string>> lastDisconnectError() override {
        // A copy: every poll until the next start sees the same reason.
        std::optional<std::string> error = lastError_;
        co_return error;
    }

private:
    // Reads the bundle under the install root and refuses it with noExtension unless the bundle's
    // own identifier matches the one requested.
    QString findExecutable(const QString& identifier) const {
        const auto bundle = readExtensionBundle(preferences_.options().installRoot, identifier);
        if (!bundle || bundle->identifier != identifier)
            throw TunnelError(noExtension);
        return bundle->executable;
    }

    // Runs the extension with `configuration`; returns once the process runs, without blocking
    // the event loop.
    QCoro::Task<void> launch(Json configuration, QString executable) {
        // The host keeps pair[0] inside a QLocalSocket, while pair[1] reaches the child as
        // descriptor frames::extensionDescriptor and is closed here after the start; SOCK_CLOEXEC
        // keeps both ends out of the child unless the modifier below clears it.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw TunnelError(extensionFailed);
        const int hostEnd = pair[0];
        const int extensionEnd = pair[1];

        auto socket = std::make_unique<QLocalSocket>();
        // On failure both raw descriptors are closed here, since nothing owns them yet.
        if (!socket->setSocketDescriptor(hostEnd)) {
            ::close(hostEnd);
            ::close(extensionEnd);
            throw TunnelError(extensionFailed);
        }

        // Parented to the session so that it is deleted with the session if finish() never runs.
        auto* process = new QProcess(this);
        process->setProgram(executable);
        // The extension's stderr is shown alongside ours and its stdout is thrown away; frames
        // travel only over the socket.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        // The child learns the number of its descriptor through frames::descriptorVariable.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(frames::descriptorVariable),
                           QString::number(frames::extensionDescriptor));
        process->setProcessEnvironment(environment);
        // Runs in the child between fork and exec: only async-signal-safe calls.
        process->setChildProcessModifier([extensionEnd] {
            // When socketpair already gave the wanted number, dup2 onto itself would leave
            // close-on-exec set, so the flag is cleared directly; otherwise dup2 makes a copy
            // without the flag.
            if (extensionEnd == frames::extensionDescriptor)
                ::fcntl(extensionEnd, F_SETFD, 0);
            else
                ::dup2(extensionEnd, frames::extensionDescriptor);
        });
        // Completed with true on started, or false on FailedToStart; other process errors are left
        // to finished and ended().
        Completer<bool> started;
        connect(process, &QProcess::started, this, [started]() mutable { started.complete(true); });
        connect(process, &QProcess::errorOccurred, this,
                [started](QProcess::ProcessError error) mutable {
                    if (error == QProcess::FailedToStart)
                        started.complete(false);
                });

        // From here the session adopts the new extension: per-extension state is reset and a fresh
        // gone_ completer is made for starts that will wait on it.
        socket->setParent(this);
        process_ = process;
        socket_ = socket.release();
        reader_ = frames::FrameReader();
        broken_ = false;
        stopping_ = false;
        lastError_.reset();
        gone_ = Completer<>();
        connect(socket_, &QLocalSocket::readyRead, this, &LinuxTunnelSession::readFrames);
        // Both the socket closing and the process finishing call ended(), which works out which
        // came first.
        connect(socket_, &QLocalSocket::disconnected, this, [this] { ended(); });
        connect(process_, &QProcess::finished, this, [this] { ended(); });
        setStatus(TunnelStatus::connecting);
        // Waits in the socket until the extension reads it.
        send(Json{{"type", "start"}, {"configuration", std::move(configuration)}});
        process->start();
        ::close(extensionEnd);

        const bool running = co_await started;
        if (!running) {
            // If a stop or a newer start has replaced process_ meanwhile, the failed process is no
            // longer the current one and is not finished here.
            if (process_ == process) {
                lastError_ = extensionFailed;
                finish();
            }
            throw TunnelError(extensionFailed);
        }
    }

    // Tells the extension to stop and kills it when it has not gone after the grace period.
    void endProcess() {
        // Does nothing without an extension or while a stop is under way, so each extension gets
        // one stop frame and one kill timer.
        if (process_ == nullptr || stopping_)
            return;
        stopping_ = true;
        send(Json{{"type", "stop"}});
        // A guarded pointer, because the process may be finished and deleted before the grace
        // period ends.
        QPointer<QProcess> process(process_);
        QTimer::singleShot(preferences_.options().stopGrace, this, [process] {
            if (process)
                process->kill();
        });
    }

    // The socket buffers the write; without a socket the frame is dropped.
    void send(const Json& frame) {
        if (socket_ != nullptr)
            socket_->write(frames::encode(frame));
    }

    // Notifies listeners only on a real change.
    void setStatus(TunnelStatus status) {
        if (status_ == status)
            return;
        status_ = status;
        notifyStatusChanged();
    }

    // Appends every byte read to the frame reader and handles each complete frame in order; a
    // partial frame stays buffered until the next readyRead.
    void readFrames() {
        if (socket_ == nullptr || broken_)
            return;
        reader_.append(socket_->readAll());
        while (auto frame = reader_.next()) {
            auto read = frames::readExtensionFrame(std::move(*frame));
            // A frame that decodes but is not a valid extension frame ends the conversation.
            if (!read) {
                brokenPeer();
                return;
            }
            handleFrame(*read);
            // A reply handler may have stopped this extension already.
            if (socket_ == nullptr || broken_)
                return;
        }
        if (reader_.broken())
            brokenPeer();
    }

    // A peer that breaks the framing or sends a field of the wrong type cannot be talked to
    // any more.
    void brokenPeer() {
        broken_ = true;
        // During a stop, a break is not recorded as a death, and any reason already recorded
        // stays.
        if (!stopping_)
            lastError_ = extensionDied;
        // The kill leads to finished, then to ended() and finish().
        if (process_ != nullptr)
            process_->kill();
    }

    // Status frames move the session's status, reply frames run the matching handler once, and
    // disconnect-error frames record the reason that lastDisconnectError returns.
    void handleFrame(const frames::ExtensionFrame& frame) {
        if (const auto* reported = std::get_if<frames::StatusFrame>(&frame)) {
            const auto status = statusFromName(reported->status);
            // Only the process ending makes the session disconnected: the extension's own
            // report of it would leave a process we still have to reap.
            if (status && *status != TunnelStatus::invalid &&
                *status != TunnelStatus::disconnected && !stopping_)
                setStatus(*status);
        } else if (const auto* reply = std::get_if<frames::ReplyFrame>(&frame)) {
            // An unknown or already answered id is ignored.
            const auto it = pending_.find(reply->id);
            if (it == pending_.end())
                return;
            // The handler is taken out of the map before it runs, so a handler that sends another
            // message or stops the tunnel cannot touch the entry in use.
            ReplyHandler handler = std::move(it->second);
            pending_.erase(it);
            if (reply->data)
                handler(QByteArray::fromStdString(*reply->data));
            else
                handler(std::nullopt);
        } else if (const auto* error = std::get_if<frames::DisconnectErrorFrame>(&frame)) {
            lastError_ = error->message;
        }
    }

    // Runs when the socket closes and when the process finishes, in either order; once finish()
    // has cleared process_, the second call returns at once.
    void ended() {
        if (process_ == nullptr)
            return;
        if (process_->state() != QProcess::NotRunning) {
            // The socket closed first; the process follows, or is made to.
            if (!stopping_ && !lastError_)
                lastError_ = extensionDied;
            process_->kill();
            return;
        }
        // The extension's last words (its disconnect error) may still wait in the socket.
        if (socket_ != nullptr && socket_->bytesAvailable() > 0)
            readFrames();
        // Checked again because readFrames ran reply handlers, which can run any code.
        if (process_ == nullptr)
            return;
        // An exit with no stop under way and no reported reason counts as the extension dying.
        if (!stopping_ && !lastError_)
            lastError_ = extensionDied;
        finish();
    }

    // Forgets the extension that has gone: its pending messages are answered with nothing,
    // and a start waiting for it goes on.
    void finish() {
        // Only this session's own connections are cut, and deletion is deferred because this may
        // run inside one of these objects' signals.
        process_->disconnect(this);
        process_->deleteLater();
        process_ = nullptr;
        if (socket_ != nullptr) {
            socket_->disconnect(this);
            socket_->abort();
            socket_->deleteLater();
            socket_ = nullptr;
        }
        stopping_ = false;
        // The handlers are moved out and the map emptied before any of them runs, so the map is
        // empty while they run.
        auto pending = std::move(pending_);
        pending_.clear();
        // A start that is waiting for this extension to go keeps the session connecting.
        if (!waitingStart_ || *waitingStart_ != ticket_)
            setStatus(TunnelStatus::disconnected);
        // The status is set before the handlers run and before gone_ completes, so both see the
        // extension gone.
        for (auto& [id, handler] : pending)
            handler(std::nullopt);
        // Completed through a local, because launch may replace gone_ once the waiting start goes
        // on.
        Completer<> gone = gone_;
        gone.complete();
    }

    LinuxTunnelPreferences& preferences_;
    std::string id_;
    // Starts as disconnected; after that, only finish() sets it back to disconnected.
    TunnelStatus status_ = TunnelStatus::disconnected;
    QProcess* process_ = nullptr;
    QLocalSocket* socket_ = nullptr;
    frames::FrameReader reader_;
    // Set once the framing breaks; later bytes are ignored until the next launch resets it.
    bool broken_ = false;
    // True from the stop frame until finish(); while set, new messages are refused, status reports
    // are ignored and an exit counts as expected.
    bool stopping_ = false;
    std::optional<std::string> lastError_;
    std::int64_t nextMessage_ = 0;
    std::map<std::int64_t, ReplyHandler> pending_;
    // Bumped by each start and stop; a start that finds it changed throws startSuperseded.
    std::uint64_t ticket_ = 0;
    // The start that waits for the running extension to go.
    std::optional<std::uint64_t> waitingStart_;
    // Completed when the current extension has gone.
    Completer<> gone_;
};

namespace {

// Edits one profile entry in the document by id; saved_ records whether the id is known to be in
// the document, and connection() hands out the shared session only then.
class LinuxTunnelManager final : public TunnelProviderManager {
public:
    LinuxTunnelManager(LinuxTunnelPreferences& preferences, std::string id, bool saved)
        : preferences_(preferences), id_(std::move(id)), saved_(saved) {}

    // Reads the whole document, replaces every entry with this id or appends a new one, and writes
    // the document back.
    QCoro::Task<void> saveToPreferences() override {
        Json document = preferences_.readDocument();
        Json& profiles = document["profiles"];
        bool replaced = false;
        for (auto& entry : profiles) {
            // An entry without an id never matches; every entry with this id is replaced, so
            // duplicates stay in step.
            if (entry.value("id", std::string()) == id_) {
                entry["profile"] = profileToJson(profile);
                replaced = true;
            }
        }
        if (!replaced)
            profiles.push_back(Json{{"id", id_}, {"profile", profileToJson(profile)}});
        preferences_.writeDocument(document);
        saved_ = true;
        co_return;
    }

    // Replaces the in-memory profile with the saved one; an id missing from the document fails
    // with readFailed and the in-memory edits are kept.
    QCoro::Task<void> loadFromPreferences() override {
        auto saved = preferences_.savedProfile(id_);
        if (!saved)
            throw TunnelError(readFailed);
        profile = std::move(*saved);
        co_return;
    }

    // A manager from makeManager gives no session until it has been saved once; every manager with
    // the same id shares one session.
    TunnelSession* connection() override {
        if (!saved_ || !profile.protocol)
            return nullptr;
        return &preferences_.session(id_);
    }

private:
    LinuxTunnelPreferences& preferences_;
    std::string id_;
    bool saved_;
};

} // namespace

// Empty paths in the options fall back to the defaults, so the rest of the class always has a
// document path and an install root.
LinuxTunnelPreferences::LinuxTunnelPreferences(LinuxTunnelOptions options)
    : options_(std::move(options)) {
    if (options_.documentPath.isEmpty())
        options_.documentPath = defaultDocumentPath();
    if (options_.installRoot.isEmpty())
        options_.installRoot = defaultInstallRoot();
}

LinuxTunnelPreferences::~LinuxTunnelPreferences() = default;

// Lies under the application's writable config location, which Qt derives from the application and
// organization names.
QString LinuxTunnelPreferences::defaultDocumentPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/vpn-profiles.json");
}

// A missing file reads as an empty profile list, so the first save creates it; a file that cannot
// be opened, or one that is not an object with a profiles array, fails with readFailed.
Json LinuxTunnelPreferences::readDocument() const {
    QFile file(options_.documentPath);
    if (!file.exists())
        return Json{{"profiles", Json::array()}};
    if (!file.open(QIODevice::ReadOnly))
        throw TunnelError(readFailed);
    const QByteArray bytes = file.readAll();
    // Whatever the reader returns must still pass the shape check below.
    Json document = readJsonOrDiscarded(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!document.is_object() || !document.contains("profiles") || !document["profiles"].is_array())
        throw TunnelError(readFailed);
    return document;
}

// Creates the folder first, then writes the file through writeFileAtomically with mode 0600 (owner
// read and write only), turning a SecureStoreError into writeFailed.
void LinuxTunnelPreferences::writeDocument(const Json& document) const {
    const QString dir = QFileInfo(options_.documentPath).absolutePath();
    if (!QDir().mkpath(dir))
        throw TunnelError(writeFailed);
    try {
        // Written as JSON indented by two spaces.
        writeFileAtomically(options_.documentPath.toStdString(), document.dump(2), 0600);
    } catch (const SecureStoreError&) {
        throw TunnelError(writeFailed);
    }
}

// Returns the first object entry with this id and skips entries that are not objects; a damaged
// profile fails the read with readFailed, and an id that is not found gives nullopt.
std::optional<TunnelProfile> LinuxTunnelPreferences::savedProfile(const std::string& id) const {
    const Json document = readDocument();
    for (const auto& entry : document["profiles"]) {
        if (entry.is_object() && entry.value("id", std::string()) == id) {
            try {
                return profileFromJson(entry.at("profile"));
            } catch (const Json::exception&) {
                throw TunnelError(readFailed);
            }
        }
    }
    return std::nullopt;
}

// Creates the session on first request and keeps it in sessions_ for the life of the preferences,
// so every manager for an id reaches the same extension state.
LinuxTunnelSession& LinuxTunnelPreferences::session(const std::string& id) {
    auto& slot = sessions_[id];
    if (!slot)
        slot = std::make_unique<LinuxTunnelSession>(*this, id);
    return *slot;
}

// Builds one saved manager per entry; unlike savedProfile, any entry that is not an object with a
// string id, or whose profile is damaged, fails the whole load.
QCoro::Task<std::vector<std::shared_ptr<TunnelProviderManager>>>
LinuxTunnelPreferences::loadAllFromPreferences() {
    const Json document = readDocument();
    std::vector<std::shared_ptr<TunnelProviderManager>> managers;
    for (const auto& entry : document["profiles"]) {
        if (!entry.is_object() || !entry.value("id", Json()).is_string())
            throw TunnelError(readFailed);
        auto manager =
            std::make_shared<LinuxTunnelManager>(*this, entry["id"].get<std::string>(), true);
        try {
            manager->profile = profileFromJson(entry.at("profile"));
        } catch (const Json::exception&) {
            throw TunnelError(readFailed);
        }
        managers.push_back(std::move(manager));
    }
    co_return managers;
}

// A fresh UUID without braces names the new profile, which stays out of the document until
// saveToPreferences runs.
std::shared_ptr<TunnelProviderManager> LinuxTunnelPreferences::makeManager() {
    return std::make_shared<LinuxTunnelManager>(
        *this, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), false);
}

} // namespace lumivane::platform
