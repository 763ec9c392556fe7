#pragma once

#include "common/json.h"
#include "test_authority.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumivane::standin {

// One request as the stand-in received it; `path` is below the API base ("/auth/refresh").
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string authorization;
    std::string contentType;
    std::string body;
};

// An answer given as is, instead of what the endpoint would compute.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// The service's backend on loopback, over HTTPS with a certificate from an authority made at
// start: accounts, devices, expiring tokens with rotation and repeat-safe renewals, and
// failures on demand. Everything runs on the thread that created it.
class BackendStandIn : public QObject {
    Q_OBJECT

public:
    explicit BackendStandIn(QObject* parent = nullptr);
    ~BackendStandIn() override;

    // Listens on `address` (port 0 picks a free one). When `authorityPath` is given, the
    // authority's certificate is written there in PEM so other processes can trust it.
    bool start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0,
               const QString& authorityPath = {});
    void stop();

    quint16 port() const;
    // "https://127.0.0.1:<port>/api/client/v1"
    QUrl apiBase() const;
    const QSslCertificate& authority() const { return tls_.authority; }

    // Accounts and devices.
    void addAccount(const std::string& email, const std::string& password = {});
    // The code every e-mail login accepts (and "poll" once the link counts as confirmed).
    void setLoginCode(const std::string& code) { loginCode_ = code; }
    // Signs in a new device of `email` as a login would and returns the credentials record.
    Json signIn(const std::string& email, const std::string& installationId = {},
                const std::string& deviceName = "Test device");
    // Ends a device's registration; renewals then report `sessionState`.
    void revokeDevice(const std::string& deviceId, const std::string& sessionState = "revoked");
    bool deviceActive(const std::string& deviceId) const;
    // Lifetime of access tokens issued from now on; existing ones keep theirs.
    void setAccessLifetime(std::chrono::seconds lifetime) { accessLifetime_ = lifetime; }
    // Every access token issued so far stops working.
    void expireAccessTokens();
    void setServers(const std::string& email, Json servers);
    void setSubscription(const std::string& id, const std::string& content);

    // Failures on demand, matched on the path below the API base.
    // The next `times` requests to `path` get `answer`.
    void answerNext(const std::string& path, ScriptedAnswer answer, int times = 1);
    // Requests to `path` are handled (state changes happen) but never answered; the
    // connection stays open until the client gives up.
    void withholdAnswers(const std::string& path, bool withhold = true);
    // Connections are accepted and read but nothing is ever answered.
    void setSilent(bool silent) { silent_ = silent; }

    const std::vector<ReceivedRequest>& requests() const { return requests_; }
    int count(const std::string& path) const;
    void clearRequests() { requests_.clear(); }

Q_SIGNALS:
    void received(const QString& path);

private:
    class Server;
    class Connection;
    friend class Connection;

    struct Device {
        std::string id;
        std::string email;
        std::string installationId;
        std::string name;
        std::optional<std::string> endedAs; // "revoked" / "expired"
    };
    struct Access {
        std::string deviceId;
        std::chrono::steady_clock::time_point expires;
    };
    struct Challenge {
        std::string email;
        std::string codeChallenge;
        std::string installationId;
        std::string deviceName;
    };

    // Returns nothing when the answer is withheld.
    std::optional<ScriptedAnswer> handle(const ReceivedRequest& request);
    ScriptedAnswer route(const ReceivedRequest& request, const Json& body);
    ScriptedAnswer refresh(const Json& body);
    ScriptedAnswer reconcile(const Json& body);
    Json issue(const std::string& deviceId);
    const Device* authorised(const ReceivedRequest& request) const;

    TestAuthority tls_;
    Server* server_ = nullptr;
    std::vector<ReceivedRequest> requests_;
    std::map<std::string, std::deque<ScriptedAnswer>> scripted_;
    std::set<std::string> withheld_;
    bool silent_ = false;

    std::map<std::string, std::string> passwords_;
    std::map<std::string, Json> servers_;
    std::map<std::string, Device> devices_;
    std::map<std::string, Access> accessTokens_;
    std::map<std::string, std::string> refreshTokens_; // token -> device id
    // (refresh token or device id, request id) -> the answer given, so a repeated renewal gets
    // the same credentials instead of a second rotation.
    std::map<std::pair<std::string, std::string>, Json> renewals_;
    std::map<std::string, Challenge> challenges_;
    std::map<std::string, std::string> subscriptions_;
    std::string loginCode_ = "123456";
    std::chrono::seconds accessLifetime_{3600};
};

} // namespace lumivane::standin
