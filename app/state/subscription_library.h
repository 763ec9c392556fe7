#pragma once

#include "common/async.h"
#include "common/json.h"
#include "domain/node.h"
#include "domain/subscription.h"
#include "platform/secure_store.h"
#include "state/home_life.h"
#include "state/home_messages.h"
#include "state/ordered_map.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// The saved subscriptions and the server selection: what is on the list, which server is
// chosen, the server remembered for each subscription, which cards are open, and how all of it
// is restored and saved ("subscriptions", "server-selection").
class SubscriptionLibrary : public QObject {
    Q_OBJECT

public:
    SubscriptionLibrary(platform::SecureStore& storage, HomeMessages& messages,
                        const HomeLife& life, QObject* parent = nullptr);

    const std::vector<Subscription>& subscriptions() const { return subscriptions_; }
    int selectedSubscription() const { return selectedSubscription_; }
    int selectedNode() const { return selectedNode_; }
    // The selected subscription, its index clamped; none on an empty list.
    const Subscription* current() const;
    // The selected server of `subscription`: the node at `selectedNode` clamped; none without
    // nodes.
    const Node* selectedNodeOf(const Subscription& subscription) const;
    // The saved subscription with this link.
    std::optional<std::size_t> indexWithUrl(const std::string& url) const;
    // The saved subscription with this id and link (a refresh finds its card again).
    std::optional<std::size_t> indexOfSaved(const std::string& id, const std::string& url) const;
    // The service's own subscription (the first one flagged so), if saved.
    std::optional<std::size_t> accountIndex() const;
    const Subscription* accountSubscription() const;

    // A card is open as the user last left it, else when it is the selected one.
    bool expanded(int index) const;
    void toggleExpanded(int index);

    // Reads the saved list and selection. Each stands alone; false when either could not be
    // read. A list that cannot be read is never written over in this run.
    QCoro::Task<bool> restore();
    // Saves the list and the selection. Writes run in call order; a failed write fails its own
    // caller only. When the stored list could not be read at start nothing is written, and the
    // error line says so.
    QCoro::Task<void> persist();

    // Chooses a server (indices as given; reads clamp them).
    void select(int subscriptionIndex, int nodeIndex);
    // Chooses a saved subscription again, at the server remembered for it.
    void selectAgain(std::size_t index);
    // Puts a new subscription at the end, chosen when `choose`.
    void append(Subscription subscription, bool choose);
    // Puts `fresh` in place of the subscription at `index`, keeping the chosen server where it
    // still exists. When it does not, the notice line says so; when also `keepRunningServer`,
    // the running server stays on the card until another is chosen.
    void replace(int index, Subscription fresh, bool keepRunningServer);
    // Removes a subscription and chooses the first server of the first one.
    void remove(int index);
    // Removes every account subscription; the subscription chosen before stays chosen when it
    // remains, else the first server of the first one is.
    void removeAccount();

Q_SIGNALS:
    void changed();

private:
    void restoreSelection(const Json& selection);
    void announce();

    platform::SecureStore& storage_;
    HomeMessages& messages_;
    const HomeLife& life_;
    SerialChain persistChain_;
    std::vector<Subscription> subscriptions_;
    int selectedSubscription_ = 0;
    int selectedNode_ = 0;
    OrderedMap<std::string, Node> selections_;
    OrderedMap<std::string, bool> expanded_;
    // The stored list could not be read at start: this run never writes over it.
    bool savedListHeld_ = false;
};

} // namespace lumivane
