#pragma once

#include "common/async.h"
#include "common/json.h"
#include "platform/store_purchases.h"
#include "services/client_api.h"
#include "services/native_vpn.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// A purchase the backend confirmed with a change of access, for the success card.
struct ApplePurchaseSuccess {
    bool sandbox = false;
    bool restored = false;
};

// Store purchases in a build an application store distributes. Loads the tariffs and the store
// products that sell them, starts purchases bound to the account by the backend's app account
// token, has the backend confirm every bought or restored transaction and finishes it only then
// (an unfinished one comes back at the next start or restore), and refreshes the account.
// Purchase updates are handled one list at a time; backend answers count only while the
// credentials they were asked with still denote this device. Every failure ends in a status
// sentence, never in a raw error.
class AppleSubscriptions : public QObject {
    Q_OBJECT

public:
    struct Limits {
        // How long the host may take to say how the app was distributed.
        std::chrono::milliseconds distribution = std::chrono::seconds(8);
        // How long the store may take to say whether purchases are possible.
        std::chrono::milliseconds availability = std::chrono::seconds(8);
        std::chrono::milliseconds products = std::chrono::seconds(15);
    };
    struct Dependencies {
        ClientApi& api;
        NativeVpn& vpn;
        // None: the store is unavailable.
        platform::StorePurchases* store = nullptr;
        // Refreshes the account after a confirmed purchase; fails when that did not work.
        std::function<QCoro::Task<void>()> onConfirmed;
        std::function<void(ApplePurchaseSuccess)> onSucceeded;
        Limits limits = {};
    };

    explicit AppleSubscriptions(Dependencies dependencies, QObject* parent = nullptr);
    ~AppleSubscriptions() override;

    // Listens to the store's purchase updates; once.
    void start();
    // The account's billing settings: the store environment, the token, whether buying is on.
    QCoro::Task<void> loadOptions();
    // `start`, `loadOptions`, the tariffs and their store products. Fails when the store cannot
    // sell now.
    QCoro::Task<void> load();
    // Ignored while busy. The outcome arrives as a purchase update.
    QCoro::Task<void> buy(platform::StoreProduct product);
    // Ignored while busy. The store delivers the account's purchases again to be confirmed.
    QCoro::Task<void> restore();
    // Stops listening; no notifications afterwards.
    void dispose();

    bool sandboxEnvironment() const { return sandboxEnvironment_; }
    bool busy() const { return busy_; }
    bool confirming() const { return confirming_; }
    const std::optional<std::string>& status() const { return status_; }
    const std::optional<std::string>& appAccountToken() const { return appAccountToken_; }
    bool purchaseEnabled() const { return purchaseEnabled_; }
    const std::optional<std::string>& recommendedCode() const { return recommendedCode_; }
    const Json& tariffs() const { return tariffs_; }
    const std::vector<platform::StoreProduct>& products() const { return products_; }
    bool listening() const { return listener_.has_value(); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> handleList(std::vector<platform::PurchaseDetails> updates);
    QCoro::Task<void> handleBought(platform::PurchaseDetails purchase);
    QCoro::Task<void> finish(platform::PurchaseDetails purchase);
    QCoro::Task<void> process(std::vector<platform::PurchaseDetails> updates);
    // Completes once every list delivered so far was handled.
    QCoro::Task<void> drained();
    void setStatus(std::string status);
    void notify();

    ClientApi& api_;
    NativeVpn& vpn_;
    platform::StorePurchases* store_;
    std::function<QCoro::Task<void>()> onConfirmed_;
    std::function<void(ApplePurchaseSuccess)> onSucceeded_;
    Limits limits_;

    bool sandboxEnvironment_ = false;
    bool disposed_ = false;
    std::optional<int> listener_;
    bool busy_ = false;
    bool confirming_ = false;
    std::optional<std::string> status_;
    std::optional<std::string> appAccountToken_;
    bool purchaseEnabled_ = false;
    std::optional<std::string> recommendedCode_;
    Json tariffs_ = Json::array();
    std::vector<platform::StoreProduct> products_;
    SerialChain processing_;
};

} // namespace lumivane
