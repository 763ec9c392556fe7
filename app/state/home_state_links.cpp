// Subscriptions that come from links: adding, connect links, refreshing linked subscriptions and
// retrying the refreshes that failed.
#include "state/home_state.h"

#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "domain/connect_link.h"
#include "domain/refreshed_node_index.h"
#include "domain/subscription_parser.h"
#include "domain/whitespace.h"

#include <algorithm>

namespace lumivane {
namespace {

// Shown as a notice rather than an error, both when the link matches a saved subscription and when
// the same link was added while this one downloaded.
constexpr const char* alreadyAdded = "Подписка уже добавлена";
// Name for subscriptions parsed from pasted text; they get a random id and no url.
constexpr const char* personalName = "Личная подписка";
constexpr const char* linkImported =
    "Подписка Lumivane добавлена. Выберите сервер для подключения.";
constexpr const char* linkImportFailed =
    "Не удалось добавить подписку по ссылке. Проверьте интернет и откройте ссылку повторно.";
constexpr const char* serverGone = "Выбранный сервер отсутствует в обновлённой подписке. "
                                   "Выберите сервер для следующего подключения.";
// Endings appended to the manual refresh failure line: this one when the failure is retryable and
// the refresh is queued in pendingRefreshes_, the next one otherwise.
constexpr const char* retryEnding = ". Повторим автоматически. Сохранённые серверы доступны.";
constexpr const char* finalEnding = ". Сохранённые серверы доступны.";

// Index of the first saved subscription whose url equals url; an empty optional url never equals a
// string, so personal subscriptions never match.
std::optional<std::size_t> indexWithUrl(const std::vector<Subscription>& list,
                                        const std::string& url) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Subscription& s) { return s.url() == url; });
    return it == list.end()
               ? std::nullopt
               : std::optional<std::size_t>(static_cast<std::size_t>(it - list.begin()));
}

// Needs both id and url to match, so a refresh or retry never lands on a subscription that was
// replaced or relinked since it started.
std::optional<std::size_t> indexOfSaved(const std::vector<Subscription>& list,
                                        const std::string& id, const std::string& url) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Subscription& s) {
        return s.id() == id && s.url() == url;
    });
    return it == list.end()
               ? std::nullopt
               : std::optional<std::size_t>(static_cast<std::size_t>(it - list.begin()));
}

// Only the service's own links are retried, and only after failures that may pass by themselves:
// no answer, a time-out, throttling or a server fault.
bool retryableFailure(const std::string& url, const std::exception_ptr& failure) {
    // Links that ownSubscriptionId does not recognise are never retried, whatever the failure.
    if (!ownSubscriptionId(url))
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        // Status 0 is the no-answer case; for example 503 or 429 is retried, 404 or 401 is not.
        return e.status == 0 || e.status == 408 || e.status == 429 || e.status >= 500;
    } catch (...) {
        return false;
    }
}

} // namespace

// Trims the text and turns a connect link into its subscription link. It then either reselects a
// saved subscription with that link, or downloads (https) or parses the text and appends the
// result.
QCoro::Task<void> HomeState::add(std::string text) {
    QPointer<HomeState> self(this);
    std::string link(trimWhitespace(text));
    if (auto own = subscriptionFromConnectLink(link))
        link = std::move(*own);

    // For a duplicate nothing is downloaded. When no connection is wanted, the saved one becomes
    // current, with its remembered server mapped onto its nodes and clamped: with 5 nodes, index 7
    // gives 4 and -1 gives 0. While a connection is wanted, the selection stays with the running
    // tunnel.
    if (const auto saved = indexWithUrl(subscriptions_, link)) {
        if (!wantsConnection()) {
            const Subscription& existing = subscriptions_[*saved];
            if (current() != &existing) {
                selectedSubscription_ = static_cast<int>(*saved);
                selectedNode_ = 0;
                const Node* remembered = selections_.find(existing.id());
                if (remembered && !existing.nodes().empty()) {
                    const int last = static_cast<int>(existing.nodes().size()) - 1;
                    selectedNode_ =
                        std::clamp(refreshedNodeIndex(*remembered, existing.nodes()), 0, last);
                }
            }
            // Saved even when the duplicate was already current.
            co_await persist();
            if (!self)
                co_return;
        }
        noticeText_ = alreadyAdded;
        redraw();
        co_return;
    }

    std::optional<Subscription> added;
    // Only https links are downloaded; any other text is parsed as the subscription itself.
    if (link.rfind("https://", 0) == 0) {
        auto downloading = download_(link, std::nullopt);
        added = co_await std::move(downloading);
    } else {
        added.emplace(randomSecret(), personalName, std::nullopt, false, parseSubscription(link));
    }
    // Leaves the list untouched when the screen is gone; the downloaded subscription is dropped.
    if (!self || !mounted_)
        co_return;
    // The same link may have been added while this one downloaded: keep one copy.
    if (added->url() && indexWithUrl(subscriptions_, *added->url())) {
        noticeText_ = alreadyAdded;
        redraw();
        co_return;
    }

    // The new subscription becomes current only when no connection is wanted, so a running
    // tunnel's selection is never moved.
    subscriptions_.push_back(std::move(*added));
    if (!wantsConnection()) {
        selectedSubscription_ = static_cast<int>(subscriptions_.size()) - 1;
        selectedNode_ = 0;
    }
    co_await persist();
    if (self)
        redraw();
}

// Accepts only connect links and drops ones already queued; the queue is drained by
// importConnectLinks.
void HomeState::receiveConnectLink(const QString& uri) {
    const auto link = subscriptionFromConnectLink(trimWhitespace(uri.toStdString()));
    if (!link ||
        std::find(pendingLinks_.begin(), pendingLinks_.end(), *link) != pendingLinks_.end())
        return;
    pendingLinks_.push_back(*link);
    importConnectLinks();
}

// One drain at a time. Links stay queued while the screen has not loaded or an action is busy;
// guard calls this again after every action, so they are picked up then.
QCoro::Task<void> HomeState::importConnectLinks() {
    if (!loaded_ || busy_ || importingLinks_ || !mounted_)
        co_return;
    QPointer<HomeState> self(this);
    importingLinks_ = true;
    while (self && mounted_ && !pendingLinks_.empty()) {
        // Copied because add suspends, and the queue may change meanwhile.
        const std::string link = pendingLinks_.front();
        bool failed = false;
        try {
            auto adding = add(link);
            co_await std::move(adding);
        } catch (...) {
            logSwallowed(logApi(), "importing a connect link", std::current_exception());
            failed = true;
        }
        if (!self)
            co_return;
        // Each link gets its own line. A failed link is still removed from the queue, so it is not
        // tried again until it is received anew.
        if (failed)
            errorText_ = linkImportFailed;
        else
            noticeText_ = linkImported;
        // Erased by value, since the front may no longer be this link after the await.
        if (const auto it = std::find(pendingLinks_.begin(), pendingLinks_.end(), link);
            it != pendingLinks_.end())
            pendingLinks_.erase(it);
        redraw();
    }
    if (self)
        importingLinks_ = false;
}

// Refreshes run at most once per id at a time; subscriptions without a url are ignored.
QCoro::Task<void> HomeState::refreshLinkedSubscription(Subscription subscription, bool manual) {
    if (!subscription.url() || refreshingSubscriptions_.contains(subscription.id()))
        co_return;
    QPointer<HomeState> self(this);
    const std::string id = subscription.id();
    const std::string url = *subscription.url();
    refreshingSubscriptions_.insert(id);

    std::optional<Subscription> fresh;
    std::exception_ptr failure;
    try {
        auto downloading = download_(url, subscription);
        fresh = co_await std::move(downloading);
    } catch (...) {
        logSwallowed(logApi(), "refreshing a subscription", std::current_exception());
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    std::exception_ptr saveFailure;
    // Once unmounted there is no index, so neither a result nor a failure is applied.
    const auto index = mounted_ ? indexOfSaved(subscriptions_, id, url) : std::nullopt;
    // On success the failure line is cleared only when it is still the refresh failure line and no
    // retries remain queued.
    if (index && fresh) {
        replaceSubscription(static_cast<int>(*index), std::move(*fresh));
        try {
            co_await persist();
        } catch (...) {
            saveFailure = std::current_exception();
        }
        if (!self)
            co_return;
        pendingRefreshes_.remove(id);
        if (pendingRefreshes_.empty() && errorText_ && errorText_ == refreshFailure_)
            errorText_.reset();
        redraw();
    } else if (index && failure) {
        // A failed refresh is queued for the minute retry when retryable, and forgotten otherwise;
        // only manual refreshes show a line.
        const bool retryable = retryableFailure(url, failure);
        if (retryable)
            pendingRefreshes_.put(id, url);
        else
            pendingRefreshes_.remove(id);
        if (manual) {
            refreshFailure_ = "Не удалось обновить " + subscription.name() +
                              (retryable ? retryEnding : finalEnding);
            errorText_ = refreshFailure_;
            redraw();
        }
    }
    // Download failures are logged and swallowed; only a failure to save the replaced subscription
    // reaches the caller.
    refreshingSubscriptions_.remove(id);
    if (saveFailure)
        std::rethrow_exception(saveFailure);
}

QCoro::Task<void> HomeState::retrySubscriptionRefreshes() {
    QPointer<HomeState> self(this);
    // A snapshot, because each refresh adds to or removes from pendingRefreshes_ while the loop
    // runs.
    const std::vector<std::pair<std::string, std::string>> entries(pendingRefreshes_.begin(),
                                                                   pendingRefreshes_.end());
    for (const auto& entry : entries) {
        if (!self || !mounted_)
            co_return;
        const auto index = indexOfSaved(subscriptions_, entry.first, entry.second);
        // An entry whose subscription is no longer saved with that id and url is dropped without a
        // request.
        if (!index) {
            pendingRefreshes_.remove(entry.first);
            continue;
        }
        try {
            auto refreshing = refreshLinkedSubscription(subscriptions_[*index]);
            co_await std::move(refreshing);
        } catch (...) {
            // Background work: the next tick tries again.
            logSwallowed(logApi(), "retrying a subscription refresh", std::current_exception());
        }
    }
}

// The update check, the account refresh and every linked non-service refresh are all created
// before any is awaited, so they run together.
QCoro::Task<void> HomeState::refreshAll() {
    auto updateCheck = manualUpdateCheck();
    std::vector<Subscription> linked;
    std::copy_if(subscriptions_.begin(), subscriptions_.end(), std::back_inserter(linked),
                 [](const Subscription& s) { return !s.lumivane() && s.url(); });
    std::vector<QCoro::Task<void>> running;
    running.push_back(manualAccountRefresh());
    for (auto& subscription : linked)
        running.push_back(refreshLinkedSubscription(std::move(subscription), true));

    std::exception_ptr failure;
    // Each task is awaited even after a failure; the first failure is kept and the later ones are
    // only logged.
    for (auto& task : running) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
            else
                logSwallowed(logApi(), "another refresh of the same round",
                             std::current_exception());
        }
    }
    // The update check is awaited last; its failure passes on only when no refresh failed.
    try {
        co_await std::move(updateCheck);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
        else
            logSwallowed(logApi(), "the update check after a failed refresh",
                         std::current_exception());
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Out-of-range indices are ignored.
void HomeState::replaceSubscription(int index, Subscription fresh) {
    if (index < 0 || index >= static_cast<int>(subscriptions_.size()))
        return;
    const auto slot = static_cast<std::size_t>(index);
    const Subscription& old = subscriptions_[slot];
    const bool isCurrent = current() == &old;

    // The server to keep is the current subscription's selected node, or otherwise the selection
    // remembered for that subscription id.
    std::optional<Node> remembered;
    if (isCurrent && !old.nodes().empty())
        remembered = *selectedNodeOf(old);
    else if (const Node* saved = selections_.find(old.id()))
        remembered = *saved;

    int newIndex = 0;
    if (remembered) {
        newIndex = refreshedNodeIndex(*remembered, fresh.nodes());
        if (newIndex == -1) {
            // Appends the vanished server to the fresh list and points at it: fresh with 3 nodes
            // becomes 4, and the index is 3.
            if (isCurrent && wantsConnection()) {
                // The running connection keeps its server visible until the user picks another.
                std::vector<Node> nodes = fresh.nodes();
                nodes.push_back(*remembered);
                newIndex = static_cast<int>(nodes.size()) - 1;
                fresh = Subscription(fresh.id(), fresh.name(), fresh.url(), fresh.lumivane(),
                                     std::move(nodes), fresh.usage(), fresh.accessState(),
                                     fresh.capabilities());
            } else {
                newIndex = 0;
            }
            noticeText_ = serverGone;
        }
    }

    // isCurrent and remembered were taken before this line because old refers to the same slot and
    // now reads the fresh value.
    subscriptions_[slot] = std::move(fresh);
    const Subscription& stored = subscriptions_[slot];
    if (isCurrent)
        selectedNode_ = newIndex;
    // An empty fresh list leaves the remembered selection for this id as it was.
    if (!stored.nodes().empty()) {
        const int last = static_cast<int>(stored.nodes().size()) - 1;
        selections_.put(stored.id(),
                        stored.nodes()[static_cast<std::size_t>(std::clamp(newIndex, 0, last))]);
    }
}

} // namespace lumivane
