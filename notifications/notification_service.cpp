/*
 * Fetches the picture that a notification's data names, saves it under a fresh temporary folder,
 * and hands the notification to its handler with or without that picture. receive either delivers
 * at once or starts a GET together with two single-shot timers. The reply's redirect, progress and
 * finish signals are routed to redirected, an abort, and completed. Every path ends in deliver,
 * which takes the handler out under the mutex, stops both timers and aborts any running download.
 * The handler and content it guards are the state these paths share.
 */
#include "notification_service.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <utility>

namespace lumivane_notifications {

NotificationService::NotificationService(ServiceSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    resourceTimer_.setSingleShot(true);
    timeLimit_.setSingleShot(true);
    // resourceTimer_ bounds the reply itself; aborting makes the reply finish with an error, so
    // completed then delivers without a picture.
    connect(&resourceTimer_, &QTimer::timeout, this, [this] {
        if (reply_)
            reply_->abort();
    });
    connect(&timeLimit_, &QTimer::timeout, this, &NotificationService::timeWillExpire);
}

NotificationService::~NotificationService() {
    // Disconnecting first keeps the finished signal from the abort from reaching completed on an
    // object being destroyed.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void NotificationService::receive(NotificationContent content, Handler handler) {
    // The address is read before `content` is moved into content_.
    const std::optional<QString> address = pictureAddressText(content.data);
    {
        QMutexLocker locked(&lock_);
        handler_ = std::move(handler);
        content_ = std::move(content);
    }
    const QUrl url(address.value_or(QString()), QUrl::StrictMode);
    // The !address test comes first, so a URL built from a missing address is never checked.
    if (!address || !allowedPictureAddress(url, settings_.host)) {
        deliver();
        return;
    }
    // timeLimit_ runs only while a download is going; its expiry delivers whatever content_ holds
    // by then.
    timeLimit_.start(settings_.timeLimit);

    // A session of its own: no disk cache, and cookies and credentials go with it.
    session_ = std::make_unique<QNetworkAccessManager>();
    session_->setCookieJar(nullptr);
    QNetworkRequest request(url);
    // With this policy each redirect waits until redirected accepts it, so every hop must pass the
    // same address rules as the first one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // setTransferTimeout takes an int of milliseconds, e.g. the default 8000.
    request.setTransferTimeout(static_cast<int>(settings_.requestLimit.count()));
    if (settings_.tls)
        request.setSslConfiguration(*settings_.tls);
    QNetworkReply* reply = session_->get(request);
    // reply_ is a QPointer, so it turns null once the reply is deleted.
    reply_ = reply;
    resourceTimer_.start(settings_.resourceLimit);
    connect(reply, &QNetworkReply::redirected, this,
            [this, reply](const QUrl& target) { redirected(reply, target); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // Anything larger is refused anyway: no point reading on.
        if (received > settings_.maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { completed(reply); });
}

void NotificationService::redirected(QNetworkReply* reply, const QUrl& target) {
    if (allowedPictureAddress(target, settings_.host))
        Q_EMIT reply->redirectAllowed();
    else
        reply->abort();
}

void NotificationService::completed(QNetworkReply* reply) {
    // deleteLater leaves the reply usable for the rest of this call.
    reply->deleteLater();
    const QByteArray bytes =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // With no HTTP response the attribute is invalid and toInt gives 0, which fails the 200 check.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // For example, "Image/PNG; charset=x" becomes "image/png".
    const QString mime = reply->header(QNetworkRequest::ContentTypeHeader)
                             .toString()
                             .section(QLatin1Char(';'), 0, 0)
                             .trimmed()
                             .toLower();
    // reply->url() is the final address after redirects, so it is checked again. The size is also
    // rechecked, because the progress handler only aborts and sees nothing after the last update.
    const bool acceptable = reply->error() == QNetworkReply::NoError && status == 200 &&
                            allowedPictureAddress(reply->url(), settings_.host) &&
                            mime == QStringLiteral("image/png") && !bytes.isEmpty() &&
                            bytes.size() <= settings_.maxBytes;
    if (acceptable) {
        // If saving fails, the notification is still delivered, only without a picture.
        if (const auto saved = savePicture(bytes)) {
            QMutexLocker locked(&lock_);
            if (content_)
                content_->picturePath = saved;
        }
    }
    deliver();
}

std::optional<QString> NotificationService::savePicture(const QByteArray& bytes) const {
    // A fresh folder each time; what is left behind is the temporary directory's to clear.
    const QString folder =
        QDir::temp().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QString path = QDir(folder).filePath(QStringLiteral("lumivane.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return std::nullopt;
    return path;
}

void NotificationService::deliver() {
    Handler handler;
    std::optional<NotificationContent> content;
    {
        QMutexLocker locked(&lock_);
        // Exchanging with nullptr empties handler_, so a later deliver (timer after completion, or
        // completion after abort) runs nothing.
        handler = std::exchange(handler_, nullptr);
        content = content_;
    }
    // The handler runs before the timers stop and the download is aborted; the completion that the
    // abort causes then finds no handler.
    if (handler && content)
        handler(*content);
    timeLimit_.stop();
    resourceTimer_.stop();
    // Aborting finishes the download at once; its completion then finds no handler.
    if (QNetworkReply* running = reply_.data()) {
        reply_.clear();
        running->abort();
    }
}

void NotificationService::timeWillExpire() {
    deliver();
}

} // namespace lumivane_notifications
