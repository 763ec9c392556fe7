// lumivane-notifications: shows one push notification of the service on the desktop, with the
// service's picture for it when one downloads in time. The app's push path starts it with the
// notification's payload as a JSON argument ("-" or nothing: read it from standard input).
#include "desktop_notification.h"
#include "notification_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QByteArray text;
    if (arguments.size() > 1 && arguments.at(1) != QStringLiteral("-")) {
        text = arguments.at(1).toUtf8();
    } else {
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly))
            text = input.readAll();
    }
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) {
        std::fputs("lumivane-notifications: the payload is not a JSON object\n", stderr);
        return 2;
    }

    lumivane_notifications::ServiceSettings settings;
    settings.host.host = QStringLiteral(LUMIVANE_NOTIFICATIONS_WEB_HOST);
    settings.host.port = LUMIVANE_NOTIFICATIONS_PICTURE_PORT;
    if (const QString authority = QStringLiteral(LUMIVANE_NOTIFICATIONS_EXTRA_AUTHORITY);
        !authority.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(authority, QSsl::Pem));
        settings.tls = tls;
    }
    lumivane_notifications::NotificationService service(settings);
    QDBusConnection bus = QDBusConnection::sessionBus();
    int code = 1;
    service.receive(lumivane_notifications::contentFromPayload(document.object()),
                    [bus, &code](const lumivane_notifications::NotificationContent& content) {
                        lumivane_notifications::showOnDesktop(bus, content, [&code](bool shown) {
                            code = shown ? 0 : 1;
                            QCoreApplication::quit();
                        });
                    });
    return QCoreApplication::exec() == 0 ? code : 1;
}
