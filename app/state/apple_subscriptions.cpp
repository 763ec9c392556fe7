/*
 * Runs App Store purchases for the signed-in account. `start` subscribes to the store's purchase
 * updates. Each batch is handed to `processing_` and goes through `handleList`, which sets `busy_`
 * and the status per purchase. Purchased or restored ones go to `handleBought`, which confirms
 * them with the backend, finishes the transaction and refreshes the account through
 * `onConfirmed_`. `load` and `loadOptions` read the distribution channel, billing options, tariffs
 * and store products; `buy` and `restore` are user actions refused while `busy_`. `notify` emits
 * `changed` until `dispose`, and coroutines check a QPointer after each await.
 */
#include "state/apple_subscriptions.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/vpn_channel.h"
#include "domain/store_billing.h"

#include <QPointer>

#include <set>
#include <stdexcept>

namespace lumivane {
namespace {

using platform::PurchaseDetails;
using platform::PurchaseStatus;

// Used as the message of every store failure thrown by `load` and `restore`, including timeouts.
constexpr const char* storeUnavailable = "Store unavailable";

} // namespace

AppleSubscriptions::AppleSubscriptions(Dependencies dependencies, QObject* parent)
    : QObject(parent), api_(dependencies.api), vpn_(dependencies.vpn), store_(dependencies.store),
      onConfirmed_(std::move(dependencies.onConfirmed)),
      onSucceeded_(std::move(dependencies.onSucceeded)), limits_(dependencies.limits) {}

// Disposing here cancels the store listener before the object goes.
AppleSubscriptions::~AppleSubscriptions() {
    dispose();
}

void AppleSubscriptions::start() {
    // Starting twice, after dispose, or without a store does nothing.
    if (listener_ || disposed_ || !store_)
        return;
    QPointer<AppleSubscriptions> self(this);
    listener_ = store_->listenPurchases(
        [self](const std::vector<PurchaseDetails>& updates) {
            if (self && !self->disposed_)
                self->process(updates);
        },
        [self](const std::string& message) {
            if (!self || self->disposed_)
                return;
            qCDebug(logApi) << "the store's purchase updates failed:" << message.c_str();
            // A failed update stream clears `busy_`, so buy and restore can be tried again.
            self->busy_ = false;
            self->setStatus("Магазин временно недоступен. Повторите попытку.");
            self->notify();
        });
}

QCoro::Task<void> AppleSubscriptions::process(std::vector<PurchaseDetails> updates) {
    QPointer<AppleSubscriptions> self(this);
    try {
        // The batch is moved into the job run by `processing_`, and the await waits for that job.
        auto handling =
            processing_.run([this, updates = std::move(updates)]() { return handleList(updates); });
        co_await std::move(handling);
    } catch (...) {
        logSwallowed(logApi(), "confirming a store purchase", std::current_exception());
        if (!self)
            co_return;
        // Any failure while handling a batch, such as a failed confirm request, leaves the status
        // asking to restore purchases.
        busy_ = false;
        setStatus("Покупка ожидает подтверждения сервера. Нажмите «Восстановить покупки».");
        notify();
    }
}

QCoro::Task<void> AppleSubscriptions::drained() {
    // Runs an empty job through `processing_`, so the await resumes only when `processing_`
    // reaches it.
    auto waiting = processing_.run([]() -> QCoro::Task<void> { co_return; });
    co_await std::move(waiting);
}

QCoro::Task<void> AppleSubscriptions::handleList(std::vector<PurchaseDetails> updates) {
    QPointer<AppleSubscriptions> self(this);
    for (const PurchaseDetails& purchase : updates) {
        switch (purchase.status) {
        case PurchaseStatus::pending:
            busy_ = true;
            setStatus("Покупка ожидает подтверждения Apple.");
            break;
        case PurchaseStatus::purchased:
        case PurchaseStatus::restored: {
            auto handling = handleBought(purchase);
            co_await std::move(handling);
            if (!self)
                co_return;
            break;
        }
        case PurchaseStatus::canceled:
        case PurchaseStatus::error:
            busy_ = false;
            setStatus(purchase.status == PurchaseStatus::canceled
                          ? "Покупка отменена."
                          : "Не удалось завершить покупку.");
            // Cancelled or failed transactions are finished so the store stops offering them. If
            // finishing fails, it is tried again when the store offers the transaction next.
            if (purchase.pendingCompletion) {
                try {
                    auto finishing = finish(purchase);
                    co_await std::move(finishing);
                } catch (...) {
                    // The store offers it again; it is finished then.
                    logSwallowed(logApi(), "finishing a store transaction that did not go through",
                                 std::current_exception());
                }
                if (!self)
                    co_return;
            }
            break;
        }
        // Emitted after each purchase, so the page follows a batch step by step.
        notify();
    }
}

QCoro::Task<void> AppleSubscriptions::handleBought(PurchaseDetails purchase) {
    QPointer<AppleSubscriptions> self(this);
    if (!api_.signedIn()) {
        // Left unfinished: after sign-in a restore delivers it again.
        busy_ = false;
        setStatus("Войдите в аккаунт Lumivane и восстановите покупки.");
        co_return;
    }
    // Snapshot of the credentials, to tell whether the confirmation still belongs to the current
    // session.
    const CredentialsRecord asked = api_.session();
    // While `confirming_` is set, `loadOptions` keeps `purchaseEnabled_` false.
    confirming_ = true;
    purchaseEnabled_ = false;
    busy_ = true;
    setStatus("Подтверждаем покупку и обновляем доступ…");
    notify();
    Json body = Json::object();
    body["signed_transaction"] = purchase.serverVerificationData;
    // A failure passes on with `confirming` still set: new purchases stay off until a later
    // confirmation goes through.
    auto confirming = api_.request("/billing/apple/confirm", "POST", std::move(body), true);
    const Json answer = co_await std::move(confirming);
    if (!self)
        co_return;
    confirming_ = false;
    // The session changed during confirmation. The transaction is left unfinished, so a restore
    // under the buying account delivers it again.
    if (!api_.isCurrentDeviceSession(asked)) {
        busy_ = false;
        setStatus("Войдите в аккаунт покупки и нажмите «Восстановить покупки».");
        co_return;
    }
    // The transaction is finished only after the backend has confirmed it.
    if (purchase.pendingCompletion) {
        auto finishing = finish(purchase);
        co_await std::move(finishing);
        if (!self)
            co_return;
    }
    bool refreshed = true;
    try {
        if (onConfirmed_) {
            auto refreshing = onConfirmed_();
            co_await std::move(refreshing);
        }
    } catch (...) {
        logSwallowed(logApi(), "refreshing the account after a purchase", std::current_exception());
        refreshed = false;
    }
    if (!self)
        co_return;
    // The purchase is confirmed, but the refresh failed. Only the status reports this; no success
    // callback runs.
    if (!refreshed) {
        busy_ = false;
        setStatus("Покупка подтверждена сервером. Не удалось обновить главный экран — проверьте "
                  "доступ ещё раз.");
        co_return;
    }
    // The session changed during the refresh, so the status is left alone.
    if (!api_.isCurrentDeviceSession(asked))
        co_return;
    busy_ = false;
    // Buying stays off after a confirmation until `loadOptions` reads the options again.
    purchaseEnabled_ = false;
    const StorePurchaseConfirmation confirmation = readStorePurchaseConfirmation(answer);
    setStatus(confirmation.status);
    // Without success, only the status changes; it shows with the next `changed` signal.
    if (confirmation.succeeded && onSucceeded_) {
        notify();
        onSucceeded_(ApplePurchaseSuccess{confirmation.sandbox,
                                          purchase.status == PurchaseStatus::restored});
    }
}

QCoro::Task<void> AppleSubscriptions::finish(PurchaseDetails purchase) {
    if (!store_)
        co_return;
    auto finishing = store_->finish(std::move(purchase));
    co_await std::move(finishing);
}

QCoro::Task<void> AppleSubscriptions::loadOptions() {
    QPointer<AppleSubscriptions> self(this);
    const CredentialsRecord asked = api_.session();
    Json info = Json::object();
    try {
        // If the distribution info times out or fails, `info` stays an empty object for
        // `storeTestChannel`.
        auto asking = withTimeout(vpn_.invoke(vpn_channel::method::distributionInfo),
                                  limits_.distribution, "distributionInfo");
        info = co_await std::move(asking);
    } catch (...) {
        // No answer in time: counted as a store build of the usual channel.
        logSwallowed(logChannel(), "asking how the app was distributed", std::current_exception());
    }
    if (!self)
        co_return;
    const bool testFlight = storeTestChannel(info);
    // Test-channel builds ask for the sandbox billing options.
    auto asking = api_.request(testFlight ? "/billing/apple/sandbox" : "/billing/apple", "GET",
                               std::nullopt, true);
    const Json answer = co_await std::move(asking);
    // An answer meant for another session is dropped without touching state.
    if (!self || !api_.isCurrentDeviceSession(asked))
        co_return;
    StoreBillingOptions options = readStoreBillingOptions(answer);
    sandboxEnvironment_ = options.sandbox;
    appAccountToken_ = std::move(options.appAccountToken);
    // A confirmation still pending keeps buying off, whatever the service allows.
    purchaseEnabled_ = options.purchaseEnabled && !confirming_;
    notify();
}

// The order is: listener, options, tariffs, store availability, products. A missing store, an
// unavailable store, a timeout or a product error each throw `storeUnavailable` before `products_`
// changes.
QCoro::Task<void> AppleSubscriptions::load() {
    QPointer<AppleSubscriptions> self(this);
    start();
    auto options = loadOptions();
    co_await std::move(options);
    if (!self)
        co_return;
    auto asking = api_.request("/tariffs", "GET", std::nullopt, true);
    const Json answer = co_await std::move(asking);
    if (!self)
        co_return;
    StoreTariffs offered = readStoreTariffs(answer);
    recommendedCode_ = std::move(offered.recommendedCode);
    tariffs_ = std::move(offered.tariffs);
    if (!store_)
        throw std::runtime_error(storeUnavailable);
    auto availability = withTimeout(store_->isAvailable(), limits_.availability, storeUnavailable);
    const bool available = co_await std::move(availability);
    if (!self)
        co_return;
    if (!available)
        throw std::runtime_error(storeUnavailable);
    auto querying = withTimeout(store_->queryProducts(std::move(offered.productIds)),
                                limits_.products, storeUnavailable);
    const platform::StoreProductAnswer products = co_await std::move(querying);
    if (!self)
        co_return;
    if (products.error)
        throw std::runtime_error(storeUnavailable);
    products_ = products.products;
    notify();
}

QCoro::Task<void> AppleSubscriptions::buy(platform::StoreProduct product) {
    // Ignored while a purchase or restore is running, or after dispose.
    if (busy_ || disposed_)
        co_return;
    QPointer<AppleSubscriptions> self(this);
    busy_ = true;
    setStatus("Подготавливаем оплату…");
    notify();
    try {
        // Options and products are reloaded before every purchase, so the decision below uses
        // fresh values.
        auto loading = load();
        co_await std::move(loading);
        if (!self)
            co_return;
        if (!purchaseEnabled_ || !appAccountToken_ || !store_) {
            // The status line keeps its text; the page says why buying is off.
            busy_ = false;
            notify();
            co_return;
        }
        setStatus("Ожидание подтверждения Apple…");
        notify();
        // The purchase carries the account token from the billing options.
        auto buying = store_->buyNonConsumable(product.id, *appAccountToken_);
        const bool started = co_await std::move(buying);
        if (!self)
            co_return;
        // A started purchase stays busy until its update arrives.
        if (!started) {
            busy_ = false;
            setStatus("Покупка не началась. Повторите попытку.");
        }
    } catch (...) {
        logSwallowed(logApi(), "starting a store purchase", std::current_exception());
        if (!self)
            co_return;
        busy_ = false;
        setStatus("Не удалось начать покупку. Повторите попытку.");
    }
    notify();
}

QCoro::Task<void> AppleSubscriptions::restore() {
    if (busy_ || disposed_)
        co_return;
    QPointer<AppleSubscriptions> self(this);
    start();
    busy_ = true;
    setStatus("Ищем покупки Apple…");
    notify();
    try {
        auto options = loadOptions();
        co_await std::move(options);
        if (!self)
            co_return;
        if (!store_)
            throw std::runtime_error(storeUnavailable);
        auto restoring = store_->restorePurchases();
        co_await std::move(restoring);
        if (!self)
            co_return;
        // Lets the updates that are already queued be handled before checking the outcome.
        auto waiting = drained();
        co_await std::move(waiting);
        if (!self)
            co_return;
        // A successful confirmation clears `busy_`. If it is still set, no restored purchase
        // concluded, and the status suggests restoring with the right account.
        if (busy_) {
            busy_ = false;
            setStatus("Проверка завершена. Если доступ не обновился, повторите восстановление "
                      "под Apple Account, с которым оформляли подписку.");
            notify();
        }
    } catch (...) {
        logSwallowed(logApi(), "restoring store purchases", std::current_exception());
        if (!self)
            co_return;
        busy_ = false;
        setStatus("Не удалось восстановить покупки. Проверьте интернет и повторите.");
        notify();
    }
}

void AppleSubscriptions::dispose() {
    // Idempotent: a second call returns at once.
    if (disposed_)
        return;
    disposed_ = true;
    if (listener_ && store_)
        store_->cancel(*listener_);
    listener_.reset();
}

void AppleSubscriptions::setStatus(std::string status) {
    status_ = std::move(status);
}

void AppleSubscriptions::notify() {
    if (!disposed_)
        Q_EMIT changed();
}

} // namespace lumivane
