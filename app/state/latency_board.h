#pragma once

#include "domain/node.h"
#include "domain/subscription.h"
#include "domain/subscription_card_texts.h"
#include "services/server_latency.h"
#include "state/home_life.h"
#include "state/ordered_map.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <string>

namespace lumivane {

// Server latency as the home screen shows it: the chosen server measured when chosen, a card's
// button measuring all of its servers, and results kept only for saved servers.
class LatencyBoard : public QObject {
    Q_OBJECT

public:
    LatencyBoard(ServerLatency::Probe probe, const HomeLife& life, QObject* parent = nullptr);
    ~LatencyBoard() override;

    // Starts listening for results; `stop` ends every measurement for good.
    void start();
    void stop();

    // What the screen shows beside `node`.
    LatencyState state(const Node& node) const;
    bool measuring(const Subscription& subscription) const {
        return measuringSubscriptions_.contains(subscription.id());
    }
    // Measures one server; the result arrives through `changed`.
    void measure(const Node& node);
    // Measures every server of the subscription; a press while that subscription is being
    // measured does nothing.
    QCoro::Task<void> measureSubscription(Subscription subscription);
    // Forgets results of servers no longer saved.
    void retain(const std::vector<Subscription>& saved);

Q_SIGNALS:
    void changed();

private:
    void announce();

    const HomeLife& life_;
    std::unique_ptr<ServerLatency> latency_;
    OrderedSet<std::string> measuringSubscriptions_;
};

} // namespace lumivane
