/*
 * Connects the application to a UnifiedPush distributor over D-Bus. initializeApp exports this
 * object's slots at the connector path and settles the service name; requestPermission or
 * deviceToken picks a distributor from the bus names; registerDevice then registers this instance
 * with it. Incoming Message, NewEndpoint and Unregistered calls are checked against the instance
 * UUID before messages and endpoints reach the listeners. One counter issues ids for all three
 * listener maps, so cancel can try each map.
 */
#include "platform/linux/unified_push.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBusPendingReply>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <vector>

namespace lumivane::platform {
namespace {

// Any bus name with this prefix counts as a distributor.
const QString distributorPrefix = QStringLiteral("org.unifiedpush.Distributor.");
const QString distributorPath = QStringLiteral("/org/unifiedpush/Distributor");
const QString distributorInterface = QStringLiteral("org.unifiedpush.Distributor1");
const QString connectorPath = QStringLiteral("/org/unifiedpush/Connector");
// Timeout, in milliseconds, for each D-Bus call.
constexpr int unifiedPushCallMs = 10000;

// Copies the listeners before calling them, so a listener that cancels itself or adds another does
// not change the map being walked.
template <typename Listener, typename Value>
void callEachUnifiedPushListener(const std::map<int, Listener>& listeners, const Value& value) {
    std::vector<Listener> copies;
    for (const auto& [id, listener] : listeners)
        copies.push_back(listener);
    for (const auto& listener : copies)
        listener(value);
}

// The notification a pushed message carries, as lumivane-notifications takes it; none when the
// message carries none.
std::optional<Json> pushedNotification(const Json& message) {
    if (!message.is_object())
        return std::nullopt;
    const auto notification = message.find("notification");
    if (notification == message.end() || !notification->is_object())
        return std::nullopt;
    // The message's data object, or an empty one when data is missing or not an object, with
    // fcm_options added when the message has them.
    Json data = message.value("data", Json::object());
    if (!data.is_object())
        data = Json::object();
    if (const auto options = message.find("fcm_options"); options != message.end())
        data["fcm_options"] = *options;
    // A missing or non-string field becomes an empty string; the notification's body goes out
    // under the key text.
    const auto textOf = [&](const char* key) {
        const auto it = notification->find(key);
        return it != notification->end() && it->is_string() ? it->get<std::string>()
                                                            : std::string();
    };
    return Json{{"title", textOf("title")}, {"text", textOf("body")}, {"data", data}};
}

} // namespace

// Starts the notifications program next to this executable, detached, with the payload as its only
// argument; nothing happens when the program is missing or not executable.
void UnifiedPushConnector::startNotificationsProgram(const QByteArray& payload) {
    const QString program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/lumivane-notifications");
    if (QFileInfo(program).isExecutable())
        QProcess::startDetached(program, {QString::fromUtf8(payload)});
}

UnifiedPushConnector::UnifiedPushConnector(QDBusConnection bus, QString serviceName,
                                           QObject* parent)
    : QObject(parent), bus_(std::move(bus)), serviceName_(std::move(serviceName)),
      instance_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

// Unregisters the connector path only if this object exported it.
UnifiedPushConnector::~UnifiedPushConnector() {
    if (exported_)
        bus_.unregisterObject(connectorPath);
}

QCoro::Task<void> UnifiedPushConnector::initializeApp(PushProjectOptions) {
    // Without a session bus there is no distributor either: the permission step says so.
    if (!bus_.isConnected())
        co_return;
    if (!exported_) {
        // The distributor calls this object's exported slots at connectorPath.
        if (!bus_.registerObject(connectorPath, this, QDBusConnection::ExportAllSlots))
            throw PushServiceError("connector-export", "cannot export the push connector");
        exported_ = true;
    }
    // Without a given name, the connection's unique bus name is used for registration.
    if (serviceName_.isEmpty())
        serviceName_ = bus_.baseService();
    co_return;
}

// Asks the bus daemon for all names and returns the first distributor name in sorted order, so the
// choice is stable when several are running; an error or no match gives an empty string.
QCoro::Task<QString> UnifiedPushConnector::findDistributor() {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    QDBusPendingReply<QStringList> reply = bus_.asyncCall(ask, unifiedPushCallMs);
    co_await reply;
    if (reply.isError())
        co_return QString();
    QStringList names = reply.value();
    names.sort();
    for (const QString& name : names)
        if (name.startsWith(distributorPrefix))
            co_return name;
    co_return QString();
}

QCoro::Task<bool> UnifiedPushConnector::requestPermission() {
    if (!bus_.isConnected())
        co_return false;
    // Keeps the distributor found for registerDevice; permission counts as granted only when one
    // exists.
    distributor_ = co_await findDistributor();
    co_return !distributor_.isEmpty();
}

QCoro::Task<void> UnifiedPushConnector::presentInForeground() {
    co_return;
}

// All three listener kinds draw ids from nextId_, so each id is unique across them.
int UnifiedPushConnector::listenTokens(TokenListener listener) {
    tokens_.emplace(nextId_, std::move(listener));
    return nextId_++;
}

int UnifiedPushConnector::listenMessages(MessageListener listener) {
    messages_.emplace(nextId_, std::move(listener));
    return nextId_++;
}

int UnifiedPushConnector::listenOpened(MessageListener listener) {
    opened_.emplace(nextId_, std::move(listener));
    return nextId_++;
}

// Removes the id from whichever map holds it; an unknown id does nothing.
void UnifiedPushConnector::cancel(int listenerId) {
    tokens_.erase(listenerId);
    messages_.erase(listenerId);
    opened_.erase(listenerId);
}

QCoro::Task<void> UnifiedPushConnector::enableAutoInit() {
    co_return;
}

// Returns the distributor's bus name, not a push endpoint; endpoints reach the token listeners
// later through NewEndpoint.
QCoro::Task<std::optional<std::string>> UnifiedPushConnector::deviceToken() {
    if (distributor_.isEmpty())
        distributor_ = co_await findDistributor();
    if (distributor_.isEmpty())
        co_return std::nullopt;
    co_return distributor_.toStdString();
}

// Needs a distributor from requestPermission or deviceToken first. Sends the service name, this
// instance's UUID as the token and a fixed name; any reply other than REGISTRATION_SUCCEEDED
// throws, with the distributor's second value as the reason.
QCoro::Task<void> UnifiedPushConnector::registerDevice() {
    if (distributor_.isEmpty())
        throw PushServiceError("distributor-missing", "no push distributor on the bus");
    QDBusMessage call = QDBusMessage::createMethodCall(
        distributor_, distributorPath, distributorInterface, QStringLiteral("Register"));
    call << serviceName_ << instance_ << QStringLiteral("Lumivane");
    QDBusPendingReply<QString, QString> reply = bus_.asyncCall(call, unifiedPushCallMs);
    co_await reply;
    if (reply.isError())
        throw PushServiceError("distributor-call", reply.error().message().toStdString());
    if (reply.argumentAt<0>() != QStringLiteral("REGISTRATION_SUCCEEDED"))
        throw PushServiceError("registration-refused", reply.argumentAt<1>().toStdString());
}

QCoro::Task<std::optional<Json>> UnifiedPushConnector::launchMessage() {
    co_return std::nullopt;
}

// Ignores messages for other tokens. A body that is not JSON is wrapped as an object with a text
// field; a notification inside the body is shown through presenter_ when one is set, and the
// message listeners get the body either way.
void UnifiedPushConnector::Message(const QString& token, const QByteArray& message,
                                   const QString&) {
    if (token != instance_)
        return;
    // Parses with exceptions off, so bad input comes back as a discarded value.
    Json body = Json::parse(message.toStdString(), nullptr, false);
    if (body.is_discarded())
        body = Json{{"text", message.toStdString()}};
    if (const auto notification = pushedNotification(body); notification && presenter_)
        presenter_(QByteArray::fromStdString(notification->dump()));
    callEachUnifiedPushListener(messages_, body);
}

// An empty endpoint is dropped, and the token listeners get the endpoint text.
void UnifiedPushConnector::NewEndpoint(const QString& token, const QString& endpoint) {
    if (token != instance_ || endpoint.isEmpty())
        return;
    callEachUnifiedPushListener(tokens_, endpoint.toStdString());
}

// Forgets the distributor, so registerDevice fails until one is found again.
void UnifiedPushConnector::Unregistered(const QString& token) {
    if (token == instance_)
        distributor_.clear();
}

} // namespace lumivane::platform
