#pragma once

#include "domain/subscription.h"
#include "state/connection_control.h"
#include "state/home_life.h"
#include "state/home_messages.h"
#include "state/ordered_map.h"
#include "state/subscription_library.h"
#include "state/user_actions.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// Downloads a subscription from a link; `previous` is the saved subscription being refreshed.
using DownloadFunction =
    std::function<QCoro::Task<Subscription>(std::string url, std::optional<Subscription> previous)>;

// Subscriptions that come from links: adding one from a link or pasted text, connect links
// opened from outside, refreshing linked subscriptions and retrying refreshes that failed.
class LinkImport : public QObject {
    Q_OBJECT

public:
    struct Parts {
        SubscriptionLibrary& library;
        ConnectionControl& connection;
        UserActions& actions;
        HomeMessages& messages;
        const HomeLife& life;
        DownloadFunction download;
    };

    explicit LinkImport(Parts parts, QObject* parent = nullptr);

    // Adds a subscription from a link, a connect link or pasted text and selects it (not while
    // a connection is wanted); a link already saved is selected instead. Failures pass on.
    QCoro::Task<void> add(std::string text);
    // An incoming app link: connect links are queued once and imported; others are ignored.
    void receiveConnectLink(const QString& uri);
    // Imports the queued connect links one by one, once loaded and while no action runs.
    QCoro::Task<void> importConnectLinks();
    // Downloads a linked subscription again and puts it in place. A failure keeps the saved
    // one; a failure worth retrying queues it for retrySubscriptionRefreshes.
    QCoro::Task<void> refreshLinkedSubscription(Subscription subscription, bool manual = false);
    QCoro::Task<void> retrySubscriptionRefreshes();
    // Puts `fresh` in place of the saved subscription at `index`, keeping the chosen server.
    void replaceSubscription(int index, Subscription fresh);

private:
    SubscriptionLibrary& library_;
    ConnectionControl& connection_;
    UserActions& actions_;
    HomeMessages& messages_;
    const HomeLife& life_;
    DownloadFunction download_;

    std::vector<std::string> pendingLinks_;
    bool importingLinks_ = false;
    // Refreshes to retry, by subscription id: the link each was saved with.
    OrderedMap<std::string, std::string> pendingRefreshes_;
    OrderedSet<std::string> refreshingSubscriptions_;
    // The error line a failed manual refresh wrote, cleared once nothing is left to retry.
    std::optional<std::string> refreshFailure_;
};

} // namespace lumivane
