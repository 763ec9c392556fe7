#include "connectivity_probe.h"

#include "common/async.h"
#include "common/build_settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace lumivane {

namespace {

// Failures below the HTTP layer: no connection, TLS refused, time-out or cancelled. An HTTP
// error status is an answer, judged by its status like any other.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

bool answerPasses(const LumivaneConnectivityProbe::Target& target, int status,
                  const QByteArray& body) {
    if (status != target.status)
        return false;
    if (status == 204)
        return body.isEmpty();
    if (target.marker.isEmpty())
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return false;
    return text.contains(target.marker);
}

} // namespace

const std::vector<LumivaneConnectivityProbe::Target>& LumivaneConnectivityProbe::standardTargets() {
    static const std::vector<Target> targets =
        standardTargets(QUrl(QString::fromUtf8(build_settings::connectivityCheck1)),
                        QUrl(QString::fromUtf8(build_settings::connectivityCheck2)));
    return targets;
}

std::vector<LumivaneConnectivityProbe::Target>
LumivaneConnectivityProbe::standardTargets(const QUrl& first, const QUrl& second) {
    return {Target{first, 204, QString()}, Target{second, 200, QStringLiteral("Success")}};
}

LumivaneConnectivityProbe::LumivaneConnectivityProbe(std::vector<Target> targets,
                                                     Completion completion, QSslConfiguration tls,
                                                     Limits limits, QObject* parent)
    : QObject(parent), targets_(std::move(targets)), completion_(std::move(completion)),
      tls_(std::move(tls)), limits_(limits) {}

LumivaneConnectivityProbe::~LumivaneConnectivityProbe() {
    // Replies die with the session below; none of their last signals may reach this object
    // while it is half destroyed, and a probe dropped before its result reports nothing.
    finished_ = true;
    completion_ = nullptr;
    const auto replies = findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies)
        reply->disconnect(this);
}

void LumivaneConnectivityProbe::start() {
    if (started_ || finished_)
        return;
    started_ = true;
    session_ = new QNetworkAccessManager(this);
    // Ephemeral and direct: the answer must come from the network as it is, not through a proxy
    // the desktop configured or from anything kept by an earlier probe.
    session_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    session_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    session_->setAutoDeleteReplies(false);

    startNextTarget();
    QTimer::singleShot(limits_.stagger, this, [this] { startNextTarget(); });
}

void LumivaneConnectivityProbe::startNextTarget() {
    if (finished_ || !session_)
        return;
    if (index_ >= targets_.size()) {
        if (active_ == 0)
            finish(false);
        return;
    }
    const Target target = targets_[index_];
    ++index_;
    ++active_;

    QNetworkRequest request(target.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(static_cast<int>(limits_.timeout.count()));
    if (target.url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(tls_);

    QNetworkReply* reply = session_->get(request);
    task_ = reply;

    // The limit covers the whole answer, not only silence between bytes.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(limits_.timeout);

    auto body = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, body, tooLong] {
        body->append(reply->readAll());
        if (body->size() > limits_.maxBodyBytes) {
            *tooLong = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLong, target] {
        if (!*tooLong && reply->isOpen())
            body->append(reply->readAll());
        const bool longBody = *tooLong || body->size() > limits_.maxBodyBytes;
        reply->deleteLater();
        taskFinished(reply, target, longBody ? QByteArray() : *body, longBody);
    });
}

void LumivaneConnectivityProbe::taskFinished(QNetworkReply* reply, const Target& target,
                                             const QByteArray& body, bool tooLong) {
    if (finished_)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // HTTP clients drop whatever follows a 204, so a 204 that announces a body counts as one
    // with a body.
    const bool announcesBody = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > 0;
    const bool pass = !tooLong && !isTransportFailure(reply->error()) && status.isValid() &&
                      !(status.toInt() == 204 && announcesBody) &&
                      answerPasses(target, status.toInt(), body);

    --active_;
    if (pass) {
        finish(true);
        return;
    }
    if (active_ == 0 && index_ >= targets_.size()) {
        finish(false);
        return;
    }
    // A failed target makes way for the next one at once, without waiting for the stagger.
    startNextTarget();
}

void LumivaneConnectivityProbe::finish(bool result) {
    if (finished_)
        return;
    finished_ = true;
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    task_ = nullptr;
    if (session_) {
        // Abandon whatever still runs; their late answers find the probe finished.
        const auto replies = session_->findChildren<QNetworkReply*>();
        for (QNetworkReply* reply : replies)
            reply->abort();
        // Not deleted here: this may run inside one of its replies' signals.
        session_->deleteLater();
        session_ = nullptr;
    }
    // Delivered from the event loop so that the owner may drop the probe inside the callback;
    // a probe dropped before then reports nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = QPointer<LumivaneConnectivityProbe>(this), completion = std::move(completion),
         result] {
            if (guard && completion)
                completion(result);
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> LumivaneConnectivityProbe::run(std::vector<Target> targets, QSslConfiguration tls,
                                                 Limits limits) {
    Completer<bool> result;
    LumivaneConnectivityProbe probe(
        std::move(targets), [result](bool passed) mutable { result.complete(passed); },
        std::move(tls), limits);
    probe.start();
    co_return co_await result;
}

} // namespace lumivane
