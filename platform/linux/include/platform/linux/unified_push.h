#pragma once

#include "platform/push_messaging.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

#include <map>
#include <optional>
#include <string>

namespace lumivane::platform {

// The push-messaging client on the Linux desktop: a UnifiedPush connector on the D-Bus session
// bus. The app registers with the distributor found on the bus, which answers with an endpoint
// (a web address the service posts pushes to); that endpoint is the registration token handed to
// the backend. The steps of the registration map onto UnifiedPush as follows:
//   push service app   → this connector's object exported on the bus
//   permission         → a distributor is on the bus (none: the attempt counts as refused)
//   device token       → the distributor's bus name
//   registration       → Register on the distributor; the endpoint arrives by NewEndpoint
//   messages           → Message from the distributor; the body is read as JSON when it is
// Opened notifications and the launch message are not reported by UnifiedPush: those streams
// stay silent. Nothing else shows a pushed notification on the desktop, so a message carrying
// one ({"notification": {"title", "body"}, "data", "fcm_options"}) is also handed to the
// presenter, by default the lumivane-notifications program next to this one, which adds the
// service's picture.
class UnifiedPushConnector final : public QObject, public PushMessaging {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.unifiedpush.Connector1")

public:
    // `serviceName` is the name the distributor calls back on; empty: this connection's unique
    // name.
    UnifiedPushConnector(QDBusConnection bus, QString serviceName = {}, QObject* parent = nullptr);
    ~UnifiedPushConnector() override;

    QCoro::Task<void> initializeApp(PushProjectOptions options) override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> presentInForeground() override;
    int listenTokens(TokenListener listener) override;
    int listenMessages(MessageListener listener) override;
    int listenOpened(MessageListener listener) override;
    void cancel(int listenerId) override;
    QCoro::Task<void> enableAutoInit() override;
    QCoro::Task<std::optional<std::string>> deviceToken() override;
    QCoro::Task<void> registerDevice() override;
    QCoro::Task<std::optional<Json>> launchMessage() override;

    // Shows a pushed notification; `payload` is {"title", "text", "data"}.
    using Presenter = std::function<void(const QByteArray& payload)>;
    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
    // Starts the lumivane-notifications program next to the running one, when it is there.
    static void startNotificationsProgram(const QByteArray& payload);

    // The bus name of the distributor in use, if one was found.
    const QString& distributor() const { return distributor_; }

public Q_SLOTS:
    // Called by the distributor over D-Bus.
    void Message(const QString& token, const QByteArray& message, const QString& id);
    void NewEndpoint(const QString& token, const QString& endpoint);
    void Unregistered(const QString& token);

private:
    QCoro::Task<QString> findDistributor();

    QDBusConnection bus_;
    QString serviceName_;
    // Tells this installation's registration apart at the distributor.
    QString instance_;
    QString distributor_;
    bool exported_ = false;
    Presenter presenter_ = &UnifiedPushConnector::startNotificationsProgram;
    int nextId_ = 1;
    std::map<int, TokenListener> tokens_;
    std::map<int, MessageListener> messages_;
    std::map<int, MessageListener> opened_;
};

} // namespace lumivane::platform
