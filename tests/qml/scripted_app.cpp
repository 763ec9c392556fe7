#include "scripted_app.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <stdexcept>

namespace lumivane::test {
namespace {

// Nothing leaves the test for a browser; the address counts as opened.
bool openNothing(const QUrl&) {
    return true;
}

// A value from QML as the host would send it: null, a flag, a text, a list or a map.
Json jsonOf(const QVariant& value) {
    // A script object arrives as a QJSValue, which QJsonValue does not read.
    const QVariant plain =
        value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    const QJsonArray wrapped{QJsonValue::fromVariant(plain)};
    return Json::parse(QJsonDocument(wrapped).toJson(QJsonDocument::Compact).toStdString()).at(0);
}

} // namespace

ScriptedApp::ScriptedApp(QObject* parent)
    : QObject(parent), vpn_(messenger_.host(), QStringLiteral("online.lumivane/vpn")),
      tray_(messenger_.host(), QStringLiteral("online.lumivane/tray")),
      vpnChannel_(messenger_.app(), QStringLiteral("online.lumivane/vpn")),
      trayChannel_(messenger_.app(), QStringLiteral("online.lumivane/tray")),
      presenter_(
          new QmlPresenter(QStringLiteral("https://lumivane.online/privacy"), this, openNothing)) {
    // A host that has nothing to report, in a development build: the update check asks no more.
    vpn_.reply("configureProtection", nullptr);
    vpn_.reply("isDirectDistribution", true);
    vpn_.reply("isTv", false);
    vpn_.reply("status", Json{{"state", "disconnected"}});
    vpn_.reply("distributionInfo", Json{{"channel", "development"}});
    tray_.reply("update", nullptr);
}

ScriptedApp::~ScriptedApp() {
    // Transitions and replies still on their way end before the home state goes, and what its
    // end queues runs before the channels go.
    if (app_) {
        QElapsedTimer timer;
        timer.start();
        while (app_->home()->state()->wireGuard().busy() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    app_.reset();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ScriptedApp::storeText(const QString& key, const QString& value) {
    store_.set(key, value);
}

void ScriptedApp::reply(const QString& method, const QVariant& value) {
    vpn_.reply(method.toStdString(), jsonOf(value));
}

void ScriptedApp::hold(const QString& method) {
    vpn_.hold(method.toStdString());
}

void ScriptedApp::release(const QString& method) {
    vpn_.release(method.toStdString());
}

void ScriptedApp::afterCall(const QString& method, const QString& replyMethod,
                            const QVariant& value) {
    vpn_.onCall(method.toStdString(), [this, name = replyMethod.toStdString(),
                                       answer = jsonOf(value)] { vpn_.reply(name, answer); });
}

void ScriptedApp::start() {
    if (app_)
        return;
    // A refresh finds the subscription as it was; a new address has nothing behind it.
    DownloadFunction download =
        [this](std::string url, std::optional<Subscription> previous) -> QCoro::Task<Subscription> {
        downloads_ << QString::fromStdString(url);
        if (!previous)
            throw std::runtime_error("nothing behind this address in the test");
        co_return *previous;
    };
    HomeDependencies dependencies{store_,     vpnChannel_, trayChannel_,       links_,
                                  lifecycle_, *presenter_, std::move(download)};
    dependencies.openUrl = openNothing;
    dependencies.webHost = "lumivane.online";
    // No poll of its own during a test: a poll holds the actions for its moment, which would
    // take controls out of the keyboard's reach at random. report() reads the state when told.
    dependencies.statusInterval = std::chrono::hours(1);
    app_ = std::make_unique<LumivaneApp>(std::move(dependencies));
    Q_EMIT started();
}

void ScriptedApp::report(const QString& state) {
    vpn_.reply("status", Json{{"state", state.toStdString()}});
    if (app_)
        app_->home()->state()->pollStatus();
}

int ScriptedApp::calls(const QString& method) const {
    return vpn_.count(method.toStdString());
}

QString ScriptedApp::lastArguments(const QString& method) const {
    const auto& calls = vpn_.calls();
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (call->method == method.toStdString())
            return QString::fromStdString(call->arguments.dump());
    }
    return {};
}

QStringList ScriptedApp::rowKeys() const {
    QStringList keys;
    if (app_) {
        for (const HomeListRow& row : app_->home()->view()->subscriptions()->rows())
            keys << row.key;
    }
    return keys;
}

QString ScriptedApp::selection() const {
    if (!app_)
        return {};
    const SubscriptionLibrary& library = app_->home()->state()->library();
    return QStringLiteral("%1 %2").arg(library.selectedSubscription()).arg(library.selectedNode());
}

void ScriptedApp::setClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void ScriptedApp::askNetwork() {
    recordNetwork();
}

void ScriptedApp::showHelp(const QString& text, const QString& connectLabel) {
    ConnectionHelpDialog dialog;
    dialog.text = text.toStdString();
    if (!connectLabel.isEmpty())
        dialog.connectLabel = connectLabel.toStdString();
    recordHelp(std::move(dialog));
}

QCoro::Task<void> ScriptedApp::recordNetwork() {
    auto asking = presenter_->askHelpNetwork();
    const std::optional<HelpNetwork> network = co_await std::move(asking);
    answers_ << (network ? QStringLiteral("network %1").arg(static_cast<int>(*network))
                         : QStringLiteral("network none"));
    Q_EMIT answered();
}

QCoro::Task<void> ScriptedApp::recordHelp(ConnectionHelpDialog dialog) {
    auto showing = presenter_->showConnectionHelp(std::move(dialog));
    const ConnectionHelpAnswer answer = co_await std::move(showing);
    answers_ << (answer == ConnectionHelpAnswer::Connect  ? QStringLiteral("help connect")
                 : answer == ConnectionHelpAnswer::Closed ? QStringLiteral("help closed")
                                                          : QStringLiteral("help plans"));
    Q_EMIT answered();
}

} // namespace lumivane::test
