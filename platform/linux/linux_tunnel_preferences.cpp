#include "platform/linux/linux_tunnel_preferences.h"

#include "platform/linux/atomic_file.h"
#include "platform/linux/extension_frames.h"
#include "platform/linux/linux_system_extensions.h"
#include "platform/secure_store.h"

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
    // Throws nlohmann's type errors on a damaged entry; the caller turns them into one
    // sentence.
    TunnelProfile profile;
    profile.localizedDescription = json.at("localizedDescription").get<std::string>();
    profile.enabled = json.at("enabled").get<bool>();
    profile.onDemandEnabled = json.at("onDemandEnabled").get<bool>();
    profile.onDemandRules = json.at("onDemandRules");
    if (const auto it = json.find("protocol"); it != json.end()) {
        TunnelProviderProtocol p;
        p.providerBundleIdentifier = it->at("providerBundleIdentifier").get<std::string>();
        p.serverAddress = it->at("serverAddress").get<std::string>();
        p.providerConfiguration = it->at("providerConfiguration");
        p.includeAllNetworks = it->at("includeAllNetworks").get<bool>();
        p.excludeLocalNetworks = it->at("excludeLocalNetworks").get<bool>();
        p.excludeAPNs = it->at("excludeAPNs").get<bool>();
        profile.protocol = std::move(p);
    }
    return profile;
}

// One profile's tunnel: the extension process and the frames exchanged with it.
class LinuxTunnelSession final : public QObject, public TunnelSession {
public:
    LinuxTunnelSession(LinuxTunnelPreferences& preferences, std::string id)
        : preferences_(preferences), id_(std::move(id)) {}

    ~LinuxTunnelSession() override {
        if (process_ != nullptr) {
            process_->disconnect(this);
            process_->kill();
            process_->waitForFinished(1000);
        }
    }

    TunnelStatus status() const override { return status_; }

    void startTunnel() override {
        if (process_ != nullptr)
            return;
        const auto profile = preferences_.savedProfile(id_);
        if (!profile || !profile->protocol)
            throw TunnelError(extensionFailed);
        const QString executable =
            findExecutable(QString::fromStdString(profile->protocol->providerBundleIdentifier));

        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw TunnelError(extensionFailed);
        const int hostEnd = pair[0];
        const int extensionEnd = pair[1];

        auto process = std::make_unique<QProcess>();
        process->setProgram(executable);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(frames::descriptorVariable),
                           QString::number(frames::extensionDescriptor));
        process->setProcessEnvironment(environment);
        // Runs in the child between fork and exec: only async-signal-safe calls.
        process->setChildProcessModifier([extensionEnd] {
            if (extensionEnd == frames::extensionDescriptor)
                ::fcntl(extensionEnd, F_SETFD, 0);
            else
                ::dup2(extensionEnd, frames::extensionDescriptor);
        });
        process->start();
        ::close(extensionEnd);
        if (!process->waitForStarted(5000)) {
            ::close(hostEnd);
            throw TunnelError(extensionFailed);
        }

        auto socket = std::make_unique<QLocalSocket>();
        if (!socket->setSocketDescriptor(hostEnd)) {
            ::close(hostEnd);
            process->kill();
            process->waitForFinished(1000);
            throw TunnelError(extensionFailed);
        }
        process->setParent(this);
        socket->setParent(this);
        process_ = process.release();
        socket_ = socket.release();
        reader_ = frames::FrameReader();
        stopping_ = false;
        lastError_.reset();
        connect(socket_, &QLocalSocket::readyRead, this, &LinuxTunnelSession::readFrames);
        connect(socket_, &QLocalSocket::disconnected, this, [this] { ended(); });
        connect(process_, &QProcess::finished, this, [this] { ended(); });
        setStatus(TunnelStatus::connecting);
        send(Json{{"type", "start"}, {"configuration", profile->protocol->providerConfiguration}});
    }

    void stopTunnel() override {
        if (process_ == nullptr || stopping_)
            return;
        stopping_ = true;
        setStatus(TunnelStatus::disconnecting);
        send(Json{{"type", "stop"}});
        QPointer<QProcess> process(process_);
        QTimer::singleShot(preferences_.options().stopGrace, this, [process] {
            if (process)
                process->kill();
        });
    }

    void sendProviderMessage(const QByteArray& message, ReplyHandler reply) override {
        if (process_ == nullptr || socket_ == nullptr || stopping_)
            throw TunnelError(notRunning);
        const std::int64_t id = ++nextMessage_;
        pending_.emplace(id, std::move(reply));
        send(Json{{"type", "message"}, {"id", id}, {"data", message.toStdString()}});
    }

    QCoro::Task<std::optional<std::string>> lastDisconnectError() override { co_return lastError_; }

private:
    QString findExecutable(const QString& identifier) const {
        const auto bundle = readExtensionBundle(preferences_.options().installRoot, identifier);
        if (!bundle || bundle->identifier != identifier)
            throw TunnelError(noExtension);
        return bundle->executable;
    }

    void send(const Json& frame) {
        if (socket_ != nullptr)
            socket_->write(frames::encode(frame));
    }

    void setStatus(TunnelStatus status) {
        if (status_ == status)
            return;
        status_ = status;
        notifyStatusChanged();
    }

    void readFrames() {
        reader_.append(socket_->readAll());
        while (auto frame = reader_.next())
            handleFrame(*frame);
        if (reader_.broken()) {
            // A peer that breaks the framing cannot be talked to any more.
            lastError_ = extensionDied;
            process_->kill();
        }
    }

    void handleFrame(const Json& frame) {
        const std::string type = frame.value("type", std::string());
        if (type == "status") {
            const auto status = statusFromName(frame.value("status", std::string()));
            // Only the process ending makes the session disconnected: the extension's own
            // report of it would leave a process we still have to reap.
            if (status && *status != TunnelStatus::invalid &&
                *status != TunnelStatus::disconnected && !stopping_)
                setStatus(*status);
        } else if (type == "reply") {
            const Json id = frame.value("id", Json());
            if (!id.is_number_integer())
                return;
            const auto it = pending_.find(id.get<std::int64_t>());
            if (it == pending_.end())
                return;
            ReplyHandler handler = std::move(it->second);
            pending_.erase(it);
            const Json data = frame.value("data", Json());
            if (data.is_string())
                handler(QByteArray::fromStdString(data.get<std::string>()));
            else
                handler(std::nullopt);
        } else if (type == "disconnectError") {
            const Json message = frame.value("message", Json());
            if (message.is_string())
                lastError_ = message.get<std::string>();
        }
    }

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
        if (!stopping_ && !lastError_)
            lastError_ = extensionDied;
        process_->deleteLater();
        process_ = nullptr;
        if (socket_ != nullptr) {
            socket_->disconnect(this);
            socket_->abort();
            socket_->deleteLater();
            socket_ = nullptr;
        }
        stopping_ = false;
        auto pending = std::move(pending_);
        pending_.clear();
        setStatus(TunnelStatus::disconnected);
        for (auto& [id, handler] : pending)
            handler(std::nullopt);
    }

    LinuxTunnelPreferences& preferences_;
    std::string id_;
    TunnelStatus status_ = TunnelStatus::disconnected;
    QProcess* process_ = nullptr;
    QLocalSocket* socket_ = nullptr;
    frames::FrameReader reader_;
    bool stopping_ = false;
    std::optional<std::string> lastError_;
    std::int64_t nextMessage_ = 0;
    std::map<std::int64_t, ReplyHandler> pending_;
};

namespace {

class LinuxTunnelManager final : public TunnelProviderManager {
public:
    LinuxTunnelManager(LinuxTunnelPreferences& preferences, std::string id, bool saved)
        : preferences_(preferences), id_(std::move(id)), saved_(saved) {}

    QCoro::Task<void> saveToPreferences() override {
        Json document = preferences_.readDocument();
        Json& profiles = document["profiles"];
        bool replaced = false;
        for (auto& entry : profiles) {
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

    QCoro::Task<void> loadFromPreferences() override {
        auto saved = preferences_.savedProfile(id_);
        if (!saved)
            throw TunnelError(readFailed);
        profile = std::move(*saved);
        co_return;
    }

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

LinuxTunnelPreferences::LinuxTunnelPreferences(LinuxTunnelOptions options)
    : options_(std::move(options)) {
    if (options_.documentPath.isEmpty())
        options_.documentPath = defaultDocumentPath();
    if (options_.installRoot.isEmpty())
        options_.installRoot = defaultInstallRoot();
}

LinuxTunnelPreferences::~LinuxTunnelPreferences() = default;

QString LinuxTunnelPreferences::defaultDocumentPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/vpn-profiles.json");
}

Json LinuxTunnelPreferences::readDocument() const {
    QFile file(options_.documentPath);
    if (!file.exists())
        return Json{{"profiles", Json::array()}};
    if (!file.open(QIODevice::ReadOnly))
        throw TunnelError(readFailed);
    const QByteArray bytes = file.readAll();
    Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object() || !document.contains("profiles") || !document["profiles"].is_array())
        throw TunnelError(readFailed);
    return document;
}

void LinuxTunnelPreferences::writeDocument(const Json& document) const {
    const QString dir = QFileInfo(options_.documentPath).absolutePath();
    if (!QDir().mkpath(dir))
        throw TunnelError(writeFailed);
    try {
        writeFileAtomically(options_.documentPath.toStdString(), document.dump(2), 0600);
    } catch (const SecureStoreError&) {
        throw TunnelError(writeFailed);
    }
}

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

LinuxTunnelSession& LinuxTunnelPreferences::session(const std::string& id) {
    auto& slot = sessions_[id];
    if (!slot)
        slot = std::make_unique<LinuxTunnelSession>(*this, id);
    return *slot;
}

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

std::shared_ptr<TunnelProviderManager> LinuxTunnelPreferences::makeManager() {
    return std::make_shared<LinuxTunnelManager>(
        *this, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), false);
}

} // namespace lumivane::platform
