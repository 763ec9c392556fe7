/*
 * Adds subscriptions from pasted text or connect links and keeps linked subscriptions fresh,
 * writing changes through the shared library and reporting through the shared messages. Connect
 * links wait in `pendingLinks_` until the screen is loaded and not busy, then go one at a time
 * through `add`. `refreshLinkedSubscription` downloads a linked subscription again and, on a
 * failure that may pass, stores its id and url in `pendingRefreshes_`, which
 * `retrySubscriptionRefreshes` walks later.
 */
#include "state/link_import.h"

#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "domain/connect_link.h"
#include "domain/subscription_parser.h"
#include "domain/whitespace.h"

#include <QPointer>

#include <algorithm>

namespace lumivane {
namespace {

constexpr const char* alreadyAdded = "Подписка уже добавлена";
constexpr const char* personalName = "Личная подписка";
constexpr const char* linkImported =
    "Подписка Lumivane добавлена. Выберите сервер для подключения.";
constexpr const char* linkImportFailed =
    "Не удалось добавить подписку по ссылке. Проверьте интернет и откройте ссылку повторно.";
constexpr const char* retryEnding = ". Повторим автоматически. Сохранённые серверы доступны.";
constexpr const char* finalEnding = ". Сохранённые серверы доступны.";

// Only the service's own links are retried, and only after failures that may pass by themselves:
// no answer, a time-out, throttling or a server fault.
bool retryableFailure(const std::string& url, const std::exception_ptr& failure) {
    if (!ownSubscriptionId(url))
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        // Status 0 is taken as no answer at all. For example, 503, 408 and 429 are retried, while
        // 404 or 401 is final.
        return e.status == 0 || e.status == 408 || e.status == 429 || e.status >= 500;
    } catch (...) {
        return false;
    }
}

} // namespace

LinkImport::LinkImport(Parts parts, QObject* parent)
    : QObject(parent), library_(parts.library), connection_(parts.connection),
      actions_(parts.actions), messages_(parts.messages), life_(parts.life),
      download_(std::move(parts.download)) {}

QCoro::Task<void> LinkImport::add(std::string text) {
    QPointer<LinkImport> self(this);
    std::string link(trimWhitespace(text));
    // A connect link becomes the subscription link it carries, so the duplicate check below
    // compares the same text that a pasted link would give.
    if (auto own = subscriptionFromConnectLink(link))
        link = std::move(*own);

    if (const auto saved = library_.indexWithUrl(link)) {
        // While a connection is wanted the selection is left where it is, so the running server
        // stays the one on screen; the notice is shown either way.
        if (!connection_.wantsConnection()) {
            library_.selectAgain(*saved);
            auto saving = library_.persist();
            co_await std::move(saving);
            if (!self)
                co_return;
        }
        messages_.setNotice(alreadyAdded);
        co_return;
    }

    std::optional<Subscription> added;
    // A prefix test: only https links are downloaded, and any other text is parsed locally by
    // parseSubscription without a network call.
    if (link.rfind("https://", 0) == 0) {
        auto downloading = download_(link, std::nullopt);
        added = co_await std::move(downloading);
    } else {
        added.emplace(randomSecret(), personalName, std::nullopt, false, parseSubscription(link));
    }
    if (!self || !life_.mounted)
        co_return;
    // The same link may have been added while this one downloaded: keep one copy.
    if (added->url() && library_.indexWithUrl(*added->url())) {
        messages_.setNotice(alreadyAdded);
        co_return;
    }

    library_.append(std::move(*added), !connection_.wantsConnection());
    auto saving = library_.persist();
    co_await std::move(saving);
}

void LinkImport::receiveConnectLink(const QString& uri) {
    const auto link = subscriptionFromConnectLink(trimWhitespace(uri.toStdString()));
    // Text that is not a connect link is ignored, and a link already in the queue is not queued
    // twice.
    if (!link ||
        std::find(pendingLinks_.begin(), pendingLinks_.end(), *link) != pendingLinks_.end())
        return;
    pendingLinks_.push_back(*link);
    // The task is not awaited. If an import loop is already running, this call returns at once and
    // the running loop picks the new link up, because it reads `pendingLinks_` again on every
    // pass.
    importConnectLinks();
}

QCoro::Task<void> LinkImport::importConnectLinks() {
    if (!life_.loaded || actions_.busy() || importingLinks_ || !life_.mounted)
        co_return;
    QPointer<LinkImport> self(this);
    importingLinks_ = true;
    while (self && life_.mounted && !pendingLinks_.empty()) {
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
        if (failed)
            messages_.setError(linkImportFailed);
        else
            messages_.setNotice(linkImported);
        // The link is removed by value after the await rather than popped, since the queue may
        // have grown meanwhile. A failed link is removed too, so it gets one error message and is
        // not tried again.
        if (const auto it = std::find(pendingLinks_.begin(), pendingLinks_.end(), link);
            it != pendingLinks_.end())
            pendingLinks_.erase(it);
    }
    if (self)
        importingLinks_ = false;
}

QCoro::Task<void> LinkImport::refreshLinkedSubscription(Subscription subscription, bool manual) {
    // Only subscriptions with a url can be refreshed, and each id has at most one refresh in
    // flight.
    if (!subscription.url() || refreshingSubscriptions_.contains(subscription.id()))
        co_return;
    QPointer<LinkImport> self(this);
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
    // The index is looked up after the download by both id and url, so a subscription that was
    // removed or changed its url meanwhile is not overwritten; once unmounted, nothing is applied.
    const auto index = life_.mounted ? library_.indexOfSaved(id, url) : std::nullopt;
    if (index && fresh) {
        replaceSubscription(static_cast<int>(*index), std::move(*fresh));
        try {
            auto saving = library_.persist();
            co_await std::move(saving);
        } catch (...) {
            saveFailure = std::current_exception();
        }
        if (!self)
            co_return;
        pendingRefreshes_.remove(id);
        // The error is cleared only when no refresh is still pending and the text shown is still
        // the one this class set.
        if (pendingRefreshes_.empty() && messages_.errorText() &&
            messages_.errorText() == refreshFailure_)
            messages_.clearError();
    } else if (index && failure) {
        // For example, a manual refresh that fails with 503 stays pending and its message ends
        // with retryEnding; a 404 drops it and ends with finalEnding. A failure that is not manual
        // updates the pending list but shows nothing.
        const bool retryable = retryableFailure(url, failure);
        if (retryable)
            pendingRefreshes_.put(id, url);
        else
            pendingRefreshes_.remove(id);
        if (manual) {
            refreshFailure_ = "Не удалось обновить " + subscription.name() +
                              (retryable ? retryEnding : finalEnding);
            messages_.setError(refreshFailure_);
        }
    }
    // The id is released before a save failure is rethrown, so a later refresh of the same
    // subscription is not blocked.
    refreshingSubscriptions_.remove(id);
    if (saveFailure)
        std::rethrow_exception(saveFailure);
}

QCoro::Task<void> LinkImport::retrySubscriptionRefreshes() {
    QPointer<LinkImport> self(this);
    // A copy, because each refresh below removes entries from `pendingRefreshes_` while this loop
    // runs.
    const std::vector<std::pair<std::string, std::string>> entries(pendingRefreshes_.begin(),
                                                                   pendingRefreshes_.end());
    for (const auto& entry : entries) {
        if (!self || !life_.mounted)
            co_return;
        const auto index = library_.indexOfSaved(entry.first, entry.second);
        // The subscription was removed or its url changed, so its pending retry is dropped.
        if (!index) {
            pendingRefreshes_.remove(entry.first);
            continue;
        }
        try {
            auto refreshing = refreshLinkedSubscription(library_.subscriptions()[*index]);
            co_await std::move(refreshing);
        } catch (...) {
            // Background work: the next tick tries again.
            logSwallowed(logApi(), "retrying a subscription refresh", std::current_exception());
        }
    }
}

void LinkImport::replaceSubscription(int index, Subscription fresh) {
    library_.replace(index, std::move(fresh), connection_.wantsConnection());
}

} // namespace lumivane
