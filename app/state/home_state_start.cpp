// Start-up and persistence of the home state.
#include "state/home_state.h"

#include "common/json_reader.h"
#include "common/log.h"
#include "domain/refreshed_node_index.h"
#include "domain/saved_form.h"
#include "services/store_keys.h"

#include <QDir>

#include <algorithm>

namespace lumivane {
namespace {

constexpr const char* loginRestoreFailed = "Не удалось восстановить вход. Повторите вход по email.";
constexpr const char* listNotSaved = "Не удалось прочитать сохранённые настройки. Изменения "
                                     "списка подписок не сохранятся до перезапуска.";
constexpr const char* protectionFailed = "Не удалось применить настройки защиты VPN. Проверьте "
                                         "настройки Lumivane и повторите подключение.";

// A channel reply that should be a boolean: anything else counts as false.
bool replyFlag(const Json& reply) {
    return reply.is_boolean() && reply.get<bool>();
}

Json parseSaved(const QString& text) {
    try {
        return readJson(text.toStdString());
    } catch (const Json::exception&) {
        throw savedFormError();
    }
}

QCoro::Task<void> writeSettings(platform::SecureStore& storage, QString subscriptions,
                                QString selection) {
    co_await storage.write(store_keys::subscriptions, subscriptions);
    co_await storage.write(store_keys::serverSelection, selection);
}

} // namespace

QCoro::Task<void> HomeState::init() {
    QPointer<HomeState> self(this);

    try {
        co_await loadCredentials();
    } catch (...) {
        logSwallowed(logStore(), "restoring the sign-in", std::current_exception());
        if (self)
            errorText_ = loginRestoreFailed;
    }
    if (!self || !mounted_)
        co_return;

    try {
        co_await restoreWireGuard();
    } catch (...) {
        // Start-up goes on without them: the WireGuard upkeep of every status poll
        // (maintainWireGuard) looks after them.
        logSwallowed(logStore(), "restoring the WireGuard records", std::current_exception());
    }
    if (!self || !mounted_)
        co_return;

    co_await restoreSettings();
    if (!self || !mounted_)
        co_return;

    loaded_ = true;
    redraw();
    updateTray();
    startUpdates();
    showPermissionReminderWhenDue();
    importConnectLinks();
    statusTimer_.start();
    minuteTimer_.start();

    if (signedIn()) {
        if (!dataConsent_)
            co_await ensureDataConsent();
        if (!self || !mounted_ || !dataConsent_)
            co_return;
        refreshAccount();
        try {
            co_await initializePush();
        } catch (...) {
            // Push registration is retried by the minute timer.
            logSwallowed(logApi(), "registering for push messages", std::current_exception());
        }
    }
}

// Each saved value stands alone: one that cannot be read is reported and the others are still
// restored, so a damaged list does not also cost the kill switch, the disclosure answer or the
// host's answers.
QCoro::Task<void> HomeState::restoreSettings() {
    QPointer<HomeState> self(this);
    bool unreadable = false;

    try {
        const auto saved = co_await storage_.read(store_keys::subscriptions);
        if (!self || !mounted_)
            co_return;
        if (saved)
            subscriptions_ = restoredSubscriptions(*saved);
    } catch (...) {
        logSwallowed(logStore(), "reading the saved subscription list", std::current_exception());
        // The stored list may be whole behind a locked keyring or one damaged element: this
        // run must not write over it.
        unreadable = true;
        if (self)
            savedListHeld_ = true;
    }
    if (!self || !mounted_)
        co_return;

    try {
        const auto saved = co_await storage_.read(store_keys::serverSelection);
        if (!self || !mounted_)
            co_return;
        if (saved)
            restoreSelection(parseSaved(*saved));
    } catch (...) {
        logSwallowed(logStore(), "reading the saved server choice", std::current_exception());
        unreadable = true;
    }
    if (!self || !mounted_)
        co_return;

    std::optional<bool> kill;
    try {
        const auto saved = co_await storage_.read(store_keys::killSwitch);
        kill = saved && *saved == store_keys::killOn;
    } catch (...) {
        logSwallowed(logStore(), "reading the saved kill switch", std::current_exception());
        // Nothing is configured on a guess: the host keeps what it has.
        unreadable = true;
    }
    if (!self || !mounted_)
        co_return;
    if (kill) {
        killSwitch_ = *kill;
        // Built before the await: GCC 12 cannot keep an initializer list alive across one.
        const Json protection{{"killSwitch", killSwitch_}};
        try {
            co_await vpn_.invoke(vpn_channel::method::configureProtection, protection);
        } catch (...) {
            logSwallowed(logTunnel(), "applying the kill switch", std::current_exception());
            if (self)
                errorText_ = protectionFailed;
        }
        if (!self || !mounted_)
            co_return;
    }

    try {
        directDistribution_ =
            replyFlag(co_await vpn_.invoke(vpn_channel::method::isDirectDistribution));
    } catch (...) {
        logSwallowed(logChannel(), "asking how the app was distributed", std::current_exception());
        if (self)
            directDistribution_ = false;
    }
    if (!self || !mounted_)
        co_return;

    if (!directDistribution_)
        startAppleSubscriptions();

    try {
        const auto consent = co_await storage_.read(store_keys::dataConsent);
        if (self)
            dataConsent_ = consent && *consent == store_keys::consentGiven;
    } catch (...) {
        logSwallowed(logStore(), "reading the data consent", std::current_exception());
        unreadable = true;
    }
    if (!self || !mounted_)
        co_return;

    co_await pollStatus();
    if (!self || !mounted_)
        co_return;

    try {
        isTv_ = replyFlag(co_await vpn_.invoke(vpn_channel::method::isTv));
    } catch (...) {
        // Not a TV, as far as anyone can tell.
        logSwallowed(logChannel(), "asking whether this is a TV", std::current_exception());
    }
    if (!self || !mounted_)
        co_return;

    if (const auto copy = storage_.damagedCopy()) {
        // The card shows four lines: the home folder as "~" keeps the whole name in view.
        QString shown = *copy;
        const QString home = QDir::homePath() + QLatin1Char('/');
        if (shown.startsWith(home))
            shown = QStringLiteral("~/") + shown.mid(home.size());
        errorText_ =
            std::string(savedFormMessage) +
            ". Всё, что удалось прочитать, восстановлено; копия файла: " + shown.toStdString();
    } else if (unreadable)
        errorText_ = savedFormMessage;
}

std::vector<Subscription> HomeState::restoredSubscriptions(const QString& saved) {
    const Json list = parseSaved(saved);
    if (!list.is_array())
        throw savedFormError();
    std::vector<Subscription> restored;
    restored.reserve(list.size());
    for (const auto& element : list)
        restored.push_back(Subscription::fromJson(element));
    return restored;
}

void HomeState::restoreSelection(const Json& selection) {
    if (!selection.is_object())
        throw savedFormError();
    if (const auto nodes = selection.find("nodes"); nodes != selection.end() && !nodes->is_null()) {
        if (!nodes->is_object())
            throw savedFormError();
        for (const auto& [id, node] : nodes->items())
            selections_.put(id, Node::fromJson(node));
    }
    if (const auto id = selection.find("subscriptionId");
        id != selection.end() && id->is_string()) {
        const auto wanted = id->get<std::string>();
        const auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                     [&](const Subscription& s) { return s.id() == wanted; });
        if (it != subscriptions_.end())
            selectedSubscription_ = static_cast<int>(it - subscriptions_.begin());
    }
    const Subscription* chosen = current();
    if (!chosen || chosen->nodes().empty())
        return;
    const Node* saved = selections_.find(chosen->id());
    if (!saved)
        return;
    const int last = static_cast<int>(chosen->nodes().size()) - 1;
    selectedNode_ =
        std::clamp(static_cast<int>(refreshedNodeIndex(*saved, chosen->nodes())), 0, last);
}

QCoro::Task<void> HomeState::persist() {
    retainLatency();
    if (savedListHeld_) {
        // The stored list could not be read at start; writing this run's list (and the
        // selection, which names its subscriptions) would replace it for good.
        errorText_ = listNotSaved;
        redraw();
        co_return;
    }
    if (const Subscription* chosen = current()) {
        if (const Node* node = selectedNodeOf(*chosen))
            selections_.put(chosen->id(), *node);
    }
    selections_.removeIf([this](const std::string& id) {
        return std::none_of(subscriptions_.begin(), subscriptions_.end(),
                            [&](const Subscription& s) { return s.id() == id; });
    });

    // Both texts are taken now, so a later change cannot mix into this save.
    Json list = Json::array();
    for (const auto& subscription : subscriptions_)
        list.push_back(subscription.toJson());
    Json nodes = Json::object();
    for (const auto& [id, node] : selections_)
        nodes[id] = node.toJson();
    const Subscription* chosen = current();
    const Json selection{{"subscriptionId", chosen ? Json(chosen->id()) : Json(nullptr)},
                         {"nodes", std::move(nodes)}};
    const QString subscriptionsText = QString::fromStdString(list.dump());
    const QString selectionText = QString::fromStdString(selection.dump());

    // The write is started in a statement of its own: GCC 12 destroys temporaries of a
    // co_await expression too early when they hold captured values.
    platform::SecureStore* storage = &storage_;
    auto save = persistChain_.run([storage, subscriptionsText, selectionText] {
        return writeSettings(*storage, subscriptionsText, selectionText);
    });
    co_await std::move(save);
}

} // namespace lumivane
