#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace lumivane::test {

// A D-Bus session bus of the test's own: a dbus-daemon started for it and stopped with it.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A new connection to the bus under `name` (a name of the connection, not on the bus).
    QDBusConnection connect(const QString& name) const;

private:
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

// org.freedesktop.Notifications as a desktop would offer it, recording every notification.
class TestNotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString summary;
        QString body;
        QVariantMap hints;
    };

    // Takes the service's name on `bus`; false when that failed.
    bool serveOn(QDBusConnection bus);
    const std::vector<Shown>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();

private:
    std::vector<Shown> shown_;
};

// A UnifiedPush distributor: answers registrations, sends each registered connector an
// endpoint, and pushes messages to it on demand.
class TestPushDistributor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.unifiedpush.Distributor1")

public:
    bool serveOn(QDBusConnection bus, const QString& name = "org.unifiedpush.Distributor.test");
    // Sends `message` to the last registered connector.
    void push(const QByteArray& message);
    int registrations() const { return registrations_; }
    // Registrations are refused with this reason while it is set.
    QString refusal;
    QString endpoint = QStringLiteral("https://push.example.org/up/abc");

public Q_SLOTS:
    QString Register(const QString& serviceName, const QString& token, const QString& description,
                     QString& reason);
    void Unregister(const QString& token);

private:
    void callConnector(const QString& method, const QVariantList& arguments);

    QDBusConnection bus_{QString()};
    QString service_;
    QString token_;
    int registrations_ = 0;
};

} // namespace lumivane::test
