/*
 * Runs a throwaway dbus-daemon and two fake services on it: a notification server that records
 * what it is asked to show, and a UnifiedPush distributor that registers a connector and calls
 * back into it. The bus address comes from the daemon's output. Each connection opened through
 * connect() is remembered so that the destructor can drop it before stopping the daemon.
 */
#include "support/session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

namespace lumivane::test {

PrivateSessionBus::PrivateSessionBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"),
                          QStringLiteral("--nofork")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000))
        return;
    // The loop reads lines until a non-empty one arrives or the daemon exits; with no line within
    // 5 s the address stays empty and running() reports false.
    while (address_.isEmpty() && daemon_.state() == QProcess::Running) {
        if (!daemon_.canReadLine() && !daemon_.waitForReadyRead(5000))
            break;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : connections_)
        QDBusConnection::disconnectFromBus(name);
    // Asks the daemon to end first and kills it only if it is still running after 5 s.
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name) const {
    // The name is recorded through a const_cast, since the method is const, so that the destructor
    // can disconnect it.
    const_cast<QStringList&>(connections_).append(name);
    return QDBusConnection::connectToBus(address_, name);
}

bool TestNotificationDaemon::serveOn(QDBusConnection bus) {
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint TestNotificationDaemon::Notify(const QString&, uint, const QString&, const QString& summary,
                                    const QString& body, const QStringList&,
                                    const QVariantMap& hints, int) {
    shown_.push_back({summary, body, hints});
    // Ids are the count so far: the first notification gets 1, the second 2.
    return static_cast<uint>(shown_.size());
}

QStringList TestNotificationDaemon::GetCapabilities() {
    return {QStringLiteral("body")};
}

bool TestPushDistributor::serveOn(QDBusConnection bus, const QString& name) {
    bus_ = bus;
    return bus.registerObject(QStringLiteral("/org/unifiedpush/Distributor"), this,
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(name);
}

QString TestPushDistributor::Register(const QString& serviceName, const QString& token,
                                      const QString&, QString& reason) {
    ++registrations_;
    if (!refusal.isEmpty()) {
        reason = refusal;
        return QStringLiteral("REGISTRATION_FAILED");
    }
    service_ = serviceName;
    token_ = token;
    reason.clear();
    // The endpoint follows the answer, as a distributor sends it once its server has one.
    QTimer::singleShot(0, this, [this] {
        callConnector(QStringLiteral("NewEndpoint"), {token_, endpoint});
    });
    return QStringLiteral("REGISTRATION_SUCCEEDED");
}

void TestPushDistributor::Unregister(const QString& token) {
    if (token == token_)
        callConnector(QStringLiteral("Unregistered"), {token_});
}

void TestPushDistributor::push(const QByteArray& message) {
    callConnector(QStringLiteral("Message"), {token_, message, QStringLiteral("m1")});
}

// Calls go to the service of the last successful registration and do not wait for a reply.
void TestPushDistributor::callConnector(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service_, QStringLiteral("/org/unifiedpush/Connector"),
                                       QStringLiteral("org.unifiedpush.Connector1"), method);
    call.setArguments(arguments);
    bus_.asyncCall(call);
}

} // namespace lumivane::test
