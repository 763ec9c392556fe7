/*
 * Serves the client API over HTTPS for tests. A QTcpServer subclass wraps each accepted socket in
 * TLS using the test authority's server certificate and hands it to a Connection. The Connection
 * buffers one request, asks `handle` for an answer, and writes it back with "Connection: close".
 * `handle` sends control-surface paths, from loopback only, to `control`. Each API request is
 * recorded; a scripted answer queued for the path wins, and otherwise the JSON body is routed. A
 * withheld path gets no answer, leaving the connection open. Sign-in, refresh and reconcile update
 * the shared maps of accounts, devices, tokens and remembered renewals, and `authorised` reads
 * them.
 */
#include "backend_standin.h"

#include "account_access.h"
#include "answers.h"
#include "common/crypto.h"

#include <QDateTime>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <stdexcept>

namespace lumivane::standin {
namespace {

using answers::error;
using answers::json;
using answers::text;
using answers::unauthorized;

// Headers may take up to 64 KiB before the blank line must appear, and a body may be at most 4
// MiB.
constexpr qsizetype headerLimit = 64 * 1024;
constexpr qsizetype bodyLimit = 4 * 1024 * 1024;
// API requests are matched against endpoints only after this prefix is stripped.
const std::string basePath = "/api/client/v1";
const std::string controlPrefix = answers::controlPrefix;

// Codes not listed here still get a well-formed status line, with the generic phrase "Status".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

class BackendStandIn::Server : public QTcpServer {
public:
    explicit Server(BackendStandIn& owner) : QTcpServer(&owner), owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    BackendStandIn& owner_;
};

// One accepted connection: reads one request, answers it and closes (no keep-alive, so a
// client never reuses a connection the stand-in was told to leave silent).
class BackendStandIn::Connection : public QObject {
public:
    // Parented to the socket, so the connection goes when the socket deletes itself on disconnect.
    // Any TLS error aborts the socket.
    Connection(BackendStandIn& owner, QSslSocket* socket)
        : QObject(socket), owner_(owner), socket_(socket) {
        connect(socket, &QSslSocket::readyRead, this, [this] { read(); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
    }

private:
    // Every chunk is drained from the socket, even once answered or while the owner is silent, so
    // unread data never piles up. The body is taken only when `contentLength_` bytes have arrived,
    // and any bytes beyond it are ignored. A null answer, which means the path is withheld, sends
    // nothing and leaves the socket open.
    void read() {
        buffer_ += socket_->readAll();
        if (done_ || owner_.silent_)
            return;
        if (!headersParsed_ && !parseHeaders())
            return;
        if (buffer_.size() < contentLength_)
            return;
        request_.body = buffer_.left(contentLength_).toStdString();
        request_.peer = socket_->peerAddress();
        done_ = true;
        const auto answer = owner_.handle(request_);
        if (answer)
            send(*answer);
    }

    // Returns false until the blank line arrives, answering 400 once more than 64 KiB has arrived
    // without it. Lines are split on '\n' and trimmed, so CRLF and bare LF both parse. The request
    // line must have exactly three parts, as in "GET /api/client/v1/me HTTP/1.1".
    bool parseHeaders() {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer_.size() > headerLimit)
                fail(400);
            return false;
        }
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        // Drops the headers and the 4-byte separator, leaving only body bytes in the buffer.
        buffer_.remove(0, end + 4);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3) {
            fail(400);
            return false;
        }
        request_.method = first[0].toStdString();
        request_.path = first[1].toStdString();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or a colon at the start, carry no header name and are skipped.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // `toLongLong` gives 0 for unreadable text, so a malformed length means an empty body.
            // A header that appears again overwrites the earlier value.
            if (name == "content-length")
                contentLength_ = value.toLongLong();
            else if (name == "authorization")
                request_.authorization = value.toStdString();
            else if (name == "content-type")
                request_.contentType = value.toStdString();
        }
        // A negative length, or one over 4 MiB, is refused with 413 before any body is awaited.
        if (contentLength_ < 0 || contentLength_ > bodyLimit) {
            fail(413);
            return false;
        }
        headersParsed_ = true;
        return true;
    }

    // Setting `done_` makes later reads ignore the rest of the request.
    void fail(int status) {
        done_ = true;
        ScriptedAnswer answer;
        answer.status = status;
        send(answer);
    }

    // Content-Length is counted from the body's bytes. `disconnectFromHost` closes only after the
    // pending data has been written, so the answer is not cut off.
    void send(const ScriptedAnswer& answer) {
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
        out += "Content-Type: " + QByteArray::fromStdString(answer.contentType) + "\r\n";
        for (const auto& [name, value] : answer.headers)
            out +=
                QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
        out += "Content-Length: " + QByteArray::number(qsizetype(answer.body.size())) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += QByteArray::fromStdString(answer.body);
        socket_->write(out);
        socket_->disconnectFromHost();
    }

    BackendStandIn& owner_;
    QSslSocket* socket_;
    QByteArray buffer_;
    ReceivedRequest request_;
    qsizetype contentLength_ = 0;
    bool headersParsed_ = false;
    bool done_ = false;
};

void BackendStandIn::Server::incomingConnection(qintptr descriptor) {
    // Parented to the server, so `stop` can find it with `findChildren`.
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(owner_.tls_.server);
    tls.setPrivateKey(owner_.tls_.serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(tls);
    // The Connection is created before encryption starts, so its readyRead and sslErrors slots are
    // connected before any data can arrive.
    new Connection(owner_, socket);
    socket->startServerEncryption();
}

BackendStandIn::BackendStandIn(QObject* parent) : QObject(parent), tls_(TestAuthority::make()) {}

BackendStandIn::~BackendStandIn() = default;

// The authority's PEM is written first so the client can be told to trust it; if that file cannot
// be written, start fails before listening. The server object is created once and reused if
// `start` is called again.
bool BackendStandIn::start(const QHostAddress& address, quint16 port,
                           const QString& authorityPath) {
    if (!authorityPath.isEmpty()) {
        QFile file(authorityPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(tls_.authority.toPem());
    }
    if (!server_)
        server_ = new Server(*this);
    return server_->listen(address, port);
}

// `close` stops accepting new connections; sockets still held open, such as those with withheld
// answers, are aborted.
void BackendStandIn::stop() {
    if (!server_)
        return;
    server_->close();
    // Connections still open (withheld answers) go with the server.
    const auto sockets = server_->findChildren<QSslSocket*>();
    for (QSslSocket* socket : sockets)
        socket->abort();
}

// Reports 0 when the server has never been started.
quint16 BackendStandIn::port() const {
    return server_ ? server_->serverPort() : 0;
}

QUrl BackendStandIn::apiBase() const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(QString::fromStdString(basePath));
    return url;
}

// The first email ever added is remembered as the fallback for `currentEmail`. For an existing
// account only the password changes. A new account gets the next sequential id ("1", "2", …), an
// active access block and the default servers.
void BackendStandIn::addAccount(const std::string& email, const std::string& password) {
    if (firstEmail_.empty())
        firstEmail_ = email;
    const auto [account, added] = accounts_.try_emplace(email);
    account->second.password = password;
    if (added) {
        account->second.id = std::to_string(++accountNumbers_);
        account->second.access = account_access::active(QDateTime::currentDateTimeUtc());
        account->second.servers = account_access::defaultServers();
    }
}

// Every sign-in creates a new device with a random id, even for the same installation, and an
// unknown email first creates an account. The returned record holds fresh tokens from `issue`.
Json BackendStandIn::signIn(const std::string& email, const std::string& installationId,
                            const std::string& deviceName) {
    if (!accounts_.count(email))
        addAccount(email);
    Device device;
    device.id = randomSecret();
    device.email = email;
    device.installationId = installationId;
    device.name = deviceName;
    device.createdAt = QDateTime::currentMSecsSinceEpoch();
    devices_[device.id] = device;
    lastDeviceId_ = device.id;
    note("signed in: " + email + " on \"" + deviceName + "\" as device " + device.id);
    return issue(device.id);
}

// The device is marked ended rather than removed, so refresh and reconcile can report its session
// state. An unknown id is ignored.
void BackendStandIn::revokeDevice(const std::string& deviceId, const std::string& sessionState) {
    if (const auto it = devices_.find(deviceId); it != devices_.end())
        it->second.endedAs = sessionState;
}

bool BackendStandIn::deviceActive(const std::string& deviceId) const {
    const auto it = devices_.find(deviceId);
    return it != devices_.end() && !it->second.endedAs;
}

// Expiry is set one second in the past, and `authorised` rejects tokens whose expiry is before
// now, so every access token fails. Refresh tokens are left valid.
void BackendStandIn::expireAccessTokens() {
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    for (auto& [token, access] : accessTokens_)
        access.expires = past;
}

void BackendStandIn::setServers(const std::string& email, Json servers) {
    if (!accounts_.count(email))
        addAccount(email);
    accounts_.at(email).servers = std::move(servers);
}

std::string BackendStandIn::accountId(const std::string& email) const {
    const auto account = accounts_.find(email);
    return account == accounts_.end() ? std::string() : account->second.id;
}

// Returns the email of the most recently signed-in device, or the first account added if that
// device is gone.
std::string BackendStandIn::currentEmail() const {
    if (const auto device = devices_.find(lastDeviceId_); device != devices_.end())
        return device->second.email;
    return firstEmail_;
}

void BackendStandIn::setAccess(const std::string& email, Json access) {
    if (!accounts_.count(email))
        addAccount(email);
    accounts_.at(email).access = std::move(access);
}

void BackendStandIn::patchAccess(const std::string& email, const Json& patch) {
    if (!accounts_.count(email))
        addAccount(email);
    // The patch is merged into the stored block instead of replacing it, so fields it does not
    // name keep their values.
    accounts_.at(email).access.merge_patch(patch);
}

Json BackendStandIn::access(const std::string& email) const {
    const auto account = accounts_.find(email);
    return account == accounts_.end() ? Json() : account->second.access;
}

bool BackendStandIn::controlAllowedFrom(const QHostAddress& peer) {
    bool mapped = false;
    const QHostAddress v4(peer.toIPv4Address(&mapped));
    return peer.isLoopback() || (mapped && v4.isLoopback());
}

void BackendStandIn::note(const std::string& line) {
    log_.push_back(line);
    Q_EMIT logged(QString::fromStdString(line));
}

void BackendStandIn::setSubscription(const std::string& id, const std::string& content) {
    subscriptions_[id] = content;
}

// Queues `times` copies of the answer. `handle` takes them front first, one per request to that
// path, ahead of normal routing.
void BackendStandIn::answerNext(const std::string& path, ScriptedAnswer answer, int times) {
    for (int i = 0; i < times; ++i)
        scripted_[path].push_back(answer);
}

void BackendStandIn::withholdAnswers(const std::string& path, bool withhold) {
    if (withhold)
        withheld_.insert(path);
    else
        withheld_.erase(path);
}

// Counts recorded requests by their stripped path. Requests outside the API carry a "!" prefix, so
// they never match an API path here.
int BackendStandIn::count(const std::string& path) const {
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                          [&](const auto& r) { return r.path == path; }));
}

// Each call makes a new token pair. The access token lasts `accessLifetime_`, and the refresh
// token maps to the device until `refresh` consumes it.
Json BackendStandIn::issue(const std::string& deviceId) {
    const Device& device = devices_.at(deviceId);
    const std::string access = randomSecret();
    const std::string refresh = randomSecret();
    accessTokens_[access] = Access{deviceId, std::chrono::steady_clock::now() + accessLifetime_};
    refreshTokens_[refresh] = deviceId;
    Json record = Json::object();
    record["access_token"] = access;
    record["refresh_token"] = refresh;
    record["token_type"] = "Bearer";
    record["expires_in"] = accessLifetime_.count();
    record["device_id"] = deviceId;
    record["email"] = device.email;
    return record;
}

// Requires the "Bearer " prefix, a known and unexpired access token, and a device that exists and
// has not been ended; any failure gives null.
const BackendStandIn::Device* BackendStandIn::authorised(const ReceivedRequest& request) const {
    const std::string prefix = "Bearer ";
    if (request.authorization.rfind(prefix, 0) != 0)
        return nullptr;
    const auto access = accessTokens_.find(request.authorization.substr(prefix.size()));
    if (access == accessTokens_.end() || access->second.expires < std::chrono::steady_clock::now())
        return nullptr;
    const auto device = devices_.find(access->second.deviceId);
    if (device == devices_.end() || device->second.endedAs)
        return nullptr;
    return &device->second;
}

// The control check accepts only the exact prefix or the prefix followed by "/" or "?", so a path
// like "/_standinx" is treated as API. A withheld request is still recorded and still consumes its
// scripted answer. An empty body counts as an empty object, while an unparseable or non-object
// body gets 400.
std::optional<ScriptedAnswer> BackendStandIn::handle(const ReceivedRequest& raw) {
    if (raw.path == controlPrefix || raw.path.rfind(controlPrefix + "/", 0) == 0 ||
        raw.path.rfind(controlPrefix + "?", 0) == 0) {
        if (!controlAllowedFrom(raw.peer))
            return error(403, "forbidden");
        return control(raw);
    }
    ReceivedRequest request = raw;
    if (request.path.rfind(basePath, 0) == 0)
        request.path = request.path.substr(basePath.size());
    else
        request.path = "!" + request.path; // outside the API: never matches an endpoint
    requests_.push_back(request);
    Q_EMIT received(QString::fromStdString(request.path));

    std::optional<ScriptedAnswer> answer;
    if (auto scripted = scripted_.find(request.path);
        scripted != scripted_.end() && !scripted->second.empty()) {
        answer = scripted->second.front();
        scripted->second.pop_front();
    } else {
        Json body = Json::object();
        if (!request.body.empty()) {
            try {
                body = Json::parse(request.body);
            } catch (const Json::exception&) {
                body = nullptr;
            }
        }
        answer = body.is_object() ? route(request, body) : error(400, "invalid_request");
    }
    if (withheld_.count(request.path))
        return std::nullopt;
    return answer;
}

// The order matters: login, refresh, reconcile, subscriptions, the update manifest and pictures
// are answered without a token. Only the listed account paths need a bearer token, and the group
// handlers are then tried in turn, the first answer winning. Any other path is 404.
ScriptedAnswer BackendStandIn::route(const ReceivedRequest& request, const Json& body) {
    const std::string& path = request.path;
    const std::string& method = request.method;
    if (method == "POST") {
        if (auto answer = login(path, body))
            return *answer;
    }
    if (method == "POST" && path == "/auth/refresh")
        return refresh(body);
    if (method == "POST" && path == "/auth/reconcile")
        return reconcile(body);

    const std::string subscriptionPrefix = "/subscription/";
    // The remainder of the path after "/subscription/" is looked up as the subscription id, and
    // the stored content is returned as plain text.
    if (method == "GET" && path.rfind(subscriptionPrefix, 0) == 0) {
        const auto content = subscriptions_.find(path.substr(subscriptionPrefix.size()));
        if (content == subscriptions_.end())
            return error(404, "not_found");
        ScriptedAnswer answer;
        answer.body = content->second;
        answer.contentType = "text/plain; charset=utf-8";
        return answer;
    }

    // The release manifest, for anyone.
    if (method == "GET" && path == "/updates") {
        ScriptedAnswer answer;
        answer.body = updateManifest_;
        return answer;
    }

    if (method == "GET") {
        if (auto picture = notificationPicture(path))
            return *picture;
    }

    const bool accountPath = path == "/me" || path == "/tariffs" ||
                             path.rfind("/marketing/", 0) == 0 || path == "/devices" ||
                             path == "/wireguard" || path.rfind("/wireguard/", 0) == 0 ||
                             path.rfind("/devices/", 0) == 0 || path.rfind("/account/", 0) == 0 ||
                             path.rfind("/billing/", 0) == 0;
    if (!accountPath)
        return error(404, "not_found");
    const Device* caller = authorised(request);
    if (!caller)
        return unauthorized();
    if (auto answer = accountCall(request, *caller, body))
        return *answer;
    if (auto answer = wireGuardCall(request, *caller, body))
        return *answer;
    if (auto answer = tariffCall(request, caller->email))
        return *answer;
    if (auto answer = billingCall(request, caller->email, body))
        return *answer;
    return error(404, "not_found");
}

// Both fields are required. A repeated (token, request id) pair replays the saved credentials
// unless the device has since been ended. A first use erases the refresh token, so reusing it
// under a new request id gets 401.
ScriptedAnswer BackendStandIn::refresh(const Json& body) {
    const std::string token = text(body, "refresh_token");
    const std::string requestId = text(body, "request_id");
    if (token.empty() || requestId.empty())
        return error(400, "invalid_request");
    // The same renewal again (its answer was lost): the same credentials, no second rotation.
    if (const auto repeated = renewals_.find({token, requestId}); repeated != renewals_.end()) {
        const auto device = devices_.find(repeated->second.value("device_id", ""));
        if (device != devices_.end() && device->second.endedAs)
            return unauthorized(device->second.endedAs);
        return json(200, repeated->second);
    }
    const auto known = refreshTokens_.find(token);
    if (known == refreshTokens_.end())
        return unauthorized();
    // `at` assumes that every stored refresh token still names an existing device.
    const Device& device = devices_.at(known->second);
    if (device.endedAs)
        return unauthorized(device.endedAs);
    const std::string deviceId = known->second;
    refreshTokens_.erase(known);
    Json answer = issue(deviceId);
    renewals_[{token, requestId}] = answer;
    return json(200, answer);
}

// The installation must match the device's, and an ended device gets 401 with its session state.
// Repeats are keyed by (device id, request id) in the same `renewals_` map that refresh keys by
// (token, request id).
ScriptedAnswer BackendStandIn::reconcile(const Json& body) {
    const std::string deviceId = text(body, "device_id");
    const std::string installationId = text(body, "installation_id");
    const std::string requestId = text(body, "request_id");
    if (deviceId.empty() || installationId.empty() || requestId.empty())
        return error(400, "invalid_request");
    const auto device = devices_.find(deviceId);
    if (device == devices_.end() || device->second.installationId != installationId)
        return unauthorized();
    if (device->second.endedAs)
        return unauthorized(device->second.endedAs);
    if (const auto repeated = renewals_.find({deviceId, requestId}); repeated != renewals_.end())
        return json(200, repeated->second);
    Json answer = issue(deviceId);
    renewals_[{deviceId, requestId}] = answer;
    return json(200, answer);
}

} // namespace lumivane::standin
