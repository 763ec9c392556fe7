#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace lumivane {

// Limits of one probe (fixed in use; shorter in tests).
struct ConnectivityProbeLimits {
    // Each request's limit, from its start to its last byte.
    std::chrono::milliseconds timeout{std::chrono::seconds(4)};
    // The second target starts this long after the first at the latest.
    std::chrono::milliseconds stagger{std::chrono::milliseconds(300)};
    qint64 maxBodyBytes = 4096;
};

// Answers one question with one boolean: can this machine fetch a well-known answer from the
// public internet right now? The tunnel controller runs it while the tunnel says it is
// connected, to learn whether traffic really flows. Up to two check endpoints are tried, the
// second shortly after the first (or at once when the first fails), and the first exact answer
// wins.
//
// Requests go out without any proxy, refuse redirects (a redirect answer is the target's
// result, so a captive portal's login page fails the status check), keep no cache or cookies
// between probes, and read at most `Limits::maxBodyBytes` of a body.
//
// Lives on the thread that creates it (the main thread); all its work runs on that thread's
// event loop, so its fields need no lock.
class LumivaneConnectivityProbe final : public QObject {
public:
    struct Target {
        QUrl url;
        // The HTTP status that counts as success.
        int status = 0;
        // Text the body must contain; empty means the body must be empty.
        QString marker;
    };

    using Limits = ConnectivityProbeLimits;

    // Called once with the result, from the event loop (never from inside `start`). The probe
    // may be destroyed inside it.
    using Completion = std::function<void(bool)>;

    // The endpoints of the build settings: 204 with an empty body, then 200 with "Success".
    static const std::vector<Target>& standardTargets();
    // The same two kinds of answer expected from other endpoints (loopback in tests).
    static std::vector<Target> standardTargets(const QUrl& first, const QUrl& second);

    // `tls` is the TLS configuration of every request (the system's by default; tests pass one
    // that trusts only their own CA).
    LumivaneConnectivityProbe(std::vector<Target> targets, Completion completion,
                              QSslConfiguration tls = QSslConfiguration::defaultConfiguration(),
                              Limits limits = {}, QObject* parent = nullptr);
    ~LumivaneConnectivityProbe() override;

    // Begins the probe. A second start, or a start after the result, does nothing.
    void start();
    bool isFinished() const { return finished_; }

    // Runs a probe to its end and returns its result.
    static QCoro::Task<bool> run(std::vector<Target> targets,
                                 QSslConfiguration tls = QSslConfiguration::defaultConfiguration(),
                                 Limits limits = {});

private:
    void startNextTarget();
    void taskFinished(QNetworkReply* reply, const Target& target, const QByteArray& body,
                      bool tooLong);
    void finish(bool result);

    std::vector<Target> targets_;
    Completion completion_;
    QSslConfiguration tls_;
    Limits limits_;

    QNetworkAccessManager* session_ = nullptr;
    QPointer<QNetworkReply> task_;
    QTimer* staggerTimer_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
    std::size_t index_ = 0;
    int active_ = 0;
};

} // namespace lumivane
