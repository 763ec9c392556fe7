/*
 * Helps a user whose connection does not work. `run` shows a message for a network that is down
 * outside the tunnel, or signs in, or refreshes the account; it then asks which network the user
 * is on and builds advice from the account's servers and capabilities, led by the last probe of
 * the selected server. The user's answer opens the plans or connects the recommended server, but
 * only while `stillActive` confirms the same device session and active access. `offerAfterFailure`
 * is the entry after a subscription failed: a notification, a prompt, then `run`, with its errors
 * turned into the error line.
 */
#include "state/connection_help_flow.h"

#include "domain/connection_help.h"
#include "domain/connection_probe.h"
#include "services/user_error.h"

#include <QPointer>

#include <algorithm>

namespace lumivane {
namespace {

constexpr const char* refreshStillRunning = "Проверяем доступ. Повторите через несколько секунд.";
constexpr const char* serverListChanged =
    "Список серверов обновился. Проверьте подключение ещё раз.";

bool activeAccess(const Subscription* account) {
    // No account, or any access state other than "active", counts as inactive.
    return account && account->accessState() == "active";
}

} // namespace

ConnectionHelpFlow::ConnectionHelpFlow(Parts parts, QObject* parent)
    : QObject(parent), account_(parts.account), connection_(parts.connection),
      library_(parts.library), messages_(parts.messages), presenter_(parts.presenter),
      life_(parts.life), openPlans_(std::move(parts.openPlans)),
      supportEmail_(std::move(parts.supportEmail)) {}

bool ConnectionHelpFlow::stillActive(const CredentialsRecord& used) const {
    // Answers count only while mounted, for the same device session the dialogs were opened with,
    // and while access is still active.
    return life_.mounted && account_.api().isCurrentDeviceSession(used) &&
           activeAccess(account_.accountSubscription());
}

QCoro::Task<void> ConnectionHelpFlow::run() {
    QPointer<ConnectionHelpFlow> self(this);
    // A network that is down outside the tunnel is all there is to say; the tunnel's own
    // reasons ("tunnel_not_ready" among them) go on to the account.
    if (const auto& reason = connection_.networkReason()) {
        // Reasons without an outside-network message fall through to the account checks.
        if (const auto message = outsideNetworkMessage(*reason)) {
            auto showing = presenter_.showOutsideNetwork(*message);
            co_await std::move(showing);
            co_return;
        }
    }
    if (!account_.signedIn()) {
        // Signing in ends the flow; the advice is not shown in the same run.
        auto signingIn = account_.login(true, life_.tv);
        co_await std::move(signingIn);
        co_return;
    }
    if (account_.refreshing()) {
        // A refresh already in progress is not waited for; the user is asked to retry.
        messages_.setError(refreshStillRunning);
        co_return;
    }
    {
        auto refreshing = account_.refresh(false, true);
        co_await std::move(refreshing);
    }
    // A refresh that failed, or a session that ended, ends the flow without a dialog.
    if (!self || !life_.mounted || account_.accessError() || !account_.signedIn())
        co_return;
    const Subscription* service = account_.accountSubscription();
    if (!service)
        co_return;
    // Kept to compare, after the dialogs, with the session then current.
    const CredentialsRecord used = account_.api().session();

    // Copies: the account may be read again while the dialogs are open.
    const std::vector<Node> servers = account_.accountNodes();
    std::optional<ConnectionProbe> probe;
    const Subscription* current = library_.current();
    // A probe is shown only when the current selection is the service subscription with servers; a
    // server never probed reads as "unknown".
    if (current && current->lumivane() && !current->nodes().empty()) {
        const Node* selected = library_.selectedNodeOf(*current);
        const auto& probes = account_.probes();
        const auto found = selected ? probes.find(selected->uri()) : probes.end();
        probe = found != probes.end() ? found->second : ConnectionProbe{"unknown", std::nullopt};
    }
    // Without active access the access card already says what is wrong; the advice below
    // starts from a working tariff.
    if (!activeAccess(service))
        co_return;
    const Json capabilities = account_.capabilities();

    auto asking = presenter_.askHelpNetwork();
    const std::optional<HelpNetwork> network = co_await std::move(asking);
    if (!self || !network)
        co_return;
    const ConnectionHelp help = ConnectionHelp::forNetwork(*network, servers, capabilities);

    ConnectionHelpDialog dialog;
    // The probe's message comes first, separated from the advice by a blank line.
    if (probe)
        dialog.text = probe->message() + "\n\n";
    dialog.text += help.message(life_.directDistribution, supportEmail_);
    // A recommended server gets a connect button named after it; plans are offered only when no
    // server is recommended, the network is not included, and the app is distributed directly.
    if (help.serverIndex)
        dialog.connectLabel = "Подключить " + servers[*help.serverIndex].name();
    else
        dialog.offerPlans = help.notIncluded && life_.directDistribution;
    auto showing = presenter_.showConnectionHelp(std::move(dialog));
    const ConnectionHelpAnswer answer = co_await std::move(showing);
    // An answer given after the session changed or access ended does nothing.
    if (!self || answer == ConnectionHelpAnswer::Closed || !stillActive(used))
        co_return;

    if (answer == ConnectionHelpAnswer::Plans) {
        auto opening = openPlans_();
        co_await std::move(opening);
        co_return;
    }
    auto consenting = connection_.ensureDataConsent();
    const bool consent = co_await std::move(consenting);
    if (!self || !consent || !life_.mounted)
        co_return;
    // The server is passed by its URI, not its index, because the account's list may have changed
    // while the dialogs were open.
    auto connecting = connectRecommended(servers[*help.serverIndex].uri());
    co_await std::move(connecting);
}

QCoro::Task<void> ConnectionHelpFlow::connectRecommended(std::string uri) {
    QPointer<ConnectionHelpFlow> self(this);
    const auto accountIndex = library_.accountIndex();
    const auto& fresh = account_.accountNodes();
    // The URI must still be in the account's fresh server list and in the library's account
    // subscription; either missing sets the error line.
    const bool stillServed = std::any_of(fresh.begin(), fresh.end(),
                                         [&](const Node& node) { return node.uri() == uri; });
    std::optional<int> nodeIndex;
    if (accountIndex) {
        const auto& nodes = library_.subscriptions()[*accountIndex].nodes();
        const auto it = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const Node& node) { return node.uri() == uri; });
        if (it != nodes.end())
            nodeIndex = static_cast<int>(it - nodes.begin());
    }
    if (!nodeIndex || !stillServed) {
        messages_.setError(serverListChanged);
        co_return;
    }
    const int subscriptionIndex = static_cast<int>(*accountIndex);
    // The server is switched only when it is not already selected; `selectServer` connects by
    // itself when a connection is wanted, so the toggle below is skipped then.
    if (library_.selectedSubscription() != subscriptionIndex ||
        library_.selectedNode() != *nodeIndex) {
        // While connected, the switch itself connects to the new server.
        auto switching = connection_.selectServer(subscriptionIndex, *nodeIndex);
        co_await std::move(switching);
        if (!self || connection_.wantsConnection())
            co_return;
    }
    auto connecting = connection_.toggle(true);
    co_await std::move(connecting);
}

QCoro::Task<void> ConnectionHelpFlow::offerAfterFailure() {
    QPointer<ConnectionHelpFlow> self(this);
    account_.notify("Подписка не работает", "Откройте приложение, чтобы проверить подписку.");
    // The prompt is shown whether or not the user is signed in, and is told which.
    auto asking = presenter_.showSubscriptionFailure(account_.signedIn());
    const bool act = co_await std::move(asking);
    if (!self || !act || !life_.mounted)
        co_return;
    // Errors from `run` become the error line instead of leaving this coroutine.
    try {
        auto helping = run();
        co_await std::move(helping);
    } catch (...) {
        if (self)
            messages_.setError(userError(std::current_exception()));
    }
}

} // namespace lumivane
