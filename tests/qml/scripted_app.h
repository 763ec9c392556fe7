#pragma once

#include "common/messenger.h"
#include "common/method_channel.h"
#include "platform/fake/memory_secure_store.h"
#include "state/app_lifecycle.h"
#include "support/scripted_host.h"
#include "ui/lumivane_app.h"
#include "ui/qml_presenter.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lumivane::test {

// The app's root objects as the window gets them, over a scripted host on both channels, an
// in-memory store and a download function that only records its addresses: the screens bind the
// real view models, and a test drives them through what the host and the store say.
class ScriptedApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumivane::LumivaneApp* app READ app NOTIFY started)
    Q_PROPERTY(lumivane::QmlPresenter* presenter READ presenter CONSTANT)
    // What the dialogs opened by askNetwork() and showHelp() were answered with, in order:
    // "network <index>" ("network none" when dismissed), "help connect" / "help closed".
    Q_PROPERTY(QStringList answers READ answers NOTIFY answered)

public:
    explicit ScriptedApp(QObject* parent = nullptr);
    ~ScriptedApp() override;

    LumivaneApp* app() const { return app_.get(); }
    QmlPresenter* presenter() const { return presenter_; }
    QStringList answers() const { return answers_; }

    // A saved value, as the store holds it when the app starts.
    Q_INVOKABLE void storeText(const QString& key, const QString& value);
    // The vpn host's answer to `method` from now on.
    Q_INVOKABLE void reply(const QString& method, const QVariant& value);
    // The answers to `method` wait until release(): a host that is slow to answer.
    Q_INVOKABLE void hold(const QString& method);
    Q_INVOKABLE void release(const QString& method);
    // Once the app calls `method`, the host answers `replyMethod` with `value`: a host whose
    // state changes with the call ("wireguardConnect", then "wireguardStatus" says connected).
    Q_INVOKABLE void afterCall(const QString& method, const QString& replyMethod,
                               const QVariant& value);
    // Builds the home screen's objects; they start loading at once.
    Q_INVOKABLE void start();
    // The host reports the tunnel in `state`, and the app reads it once.
    Q_INVOKABLE void report(const QString& state);
    // How often the app called `method` on the vpn channel.
    Q_INVOKABLE int calls(const QString& method) const;
    // The arguments of the last call of `method`, as JSON text; empty when there was none.
    Q_INVOKABLE QString lastArguments(const QString& method) const;
    // The keys of the home list's rows, in order ("card-<id>", "server-<id>-<n>").
    Q_INVOKABLE QStringList rowKeys() const;
    // The chosen server as "<subscription> <node>".
    Q_INVOKABLE QString selection() const;
    // Puts `text` on the system clipboard.
    Q_INVOKABLE void setClipboard(const QString& text);
    // The addresses the app asked the download function for, in order.
    Q_INVOKABLE QStringList downloads() const { return downloads_; }
    // The help dialogs as the connection help opens them; the answers land in `answers`.
    Q_INVOKABLE void askNetwork();
    Q_INVOKABLE void showHelp(const QString& text, const QString& connectLabel);

Q_SIGNALS:
    void started();
    void answered();

private:
    QCoro::Task<void> recordNetwork();
    QCoro::Task<void> recordHelp(ConnectionHelpDialog dialog);

    Messenger messenger_;
    ScriptedHost vpn_;
    ScriptedHost tray_;
    MethodChannel vpnChannel_;
    MethodChannel trayChannel_;
    platform::MemorySecureStore store_;
    LinkStream links_;
    AppLifecycle lifecycle_;
    QmlPresenter* presenter_;
    std::unique_ptr<LumivaneApp> app_;
    QStringList downloads_;
    QStringList answers_;
};

} // namespace lumivane::test
