#pragma once

#include "picture_address.h"
#include "push_payload.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace lumivane_notifications {

struct ServiceSettings {
    PictureHost host;
    std::chrono::milliseconds requestLimit{8000};
    std::chrono::milliseconds resourceLimit{10000};
    // How long the notification may wait for its picture before it is shown without one.
    std::chrono::milliseconds timeLimit{25000};
    qint64 maxBytes = 1024 * 1024;
    // Tests trust their own certificate authority; empty: the system's.
    std::optional<QSslConfiguration> tls;
};

// Adds the service's picture to one notification and shows it, exactly once: with the picture
// when it downloads within the limits, else without it, whichever of the download and the time
// limit ends first. Every failure only leaves the picture out.
class NotificationService : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const NotificationContent&)>;

    explicit NotificationService(ServiceSettings settings, QObject* parent = nullptr);
    ~NotificationService() override;

    void receive(NotificationContent content, Handler handler);
    // The time limit is up: show what there is now.
    void timeWillExpire();

private:
    void redirected(QNetworkReply* reply, const QUrl& target);
    void completed(QNetworkReply* reply);
    std::optional<QString> savePicture(const QByteArray& bytes) const;
    void deliver();

    ServiceSettings settings_;
    QMutex lock_;
    Handler handler_;
    std::optional<NotificationContent> content_;
    // The download's own network access: nothing kept between notifications.
    std::unique_ptr<QNetworkAccessManager> session_;
    QPointer<QNetworkReply> reply_;
    QTimer resourceTimer_;
    QTimer timeLimit_;
};

} // namespace lumivane_notifications
