/*
 * Backs the store-build tariff page. It reads tariffs, products, purchase state and status from
 * the Apple subscriptions object and turns them into strings and card maps for QML. The store's
 * changed signal is forwarded as the model's own. load sets loading_ and loadFailed_ around the
 * store's load, so every NOTIFY property is reread after each step.
 */
#include "ui/store_page_model.h"

#include "common/log.h"
#include "domain/store_offer.h"
#include "ui/external_link.h"

#include <QUrl>
#include <QVariantMap>

namespace lumivane {
namespace {

// Keeps only the id and price of each store product, in the store's order; no products gives an
// empty list and so no cards.
std::vector<StoreOfferProduct> storePageProducts(const AppleSubscriptions& store) {
    std::vector<StoreOfferProduct> products;
    for (const auto& product : store.products())
        products.push_back(StoreOfferProduct{product.id, product.price});
    return products;
}

} // namespace

StorePageModel::StorePageModel(AppleSubscriptions& store, StorePageLinks links, UrlOpener opener,
                               QObject* parent)
    : QObject(parent), store_(&store), links_(std::move(links)), opener_(std::move(opener)) {
    connect(&store, &AppleSubscriptions::changed, this, &StorePageModel::changed);
    // The returned task is not kept; the load reports back only through the flags and changed.
    load();
}

QString StorePageModel::intro() const {
    return QStringLiteral(
        "Выберите объём VLESS. В DAD1000 и VAD2000 трафик WireGuard безлимитный.");
}

QString StorePageModel::sandboxNote() const {
    return store_ && store_->sandboxEnvironment()
               ? QStringLiteral("Тестовая покупка · без реального списания")
               : QString();
}

QString StorePageModel::loadError() const {
    return loadFailed_
               ? QStringLiteral("Не удалось загрузить тарифы. Проверьте интернет и повторите.")
               : QString();
}

QString StorePageModel::status() const {
    return store_ && store_->status() ? QString::fromStdString(*store_->status()) : QString();
}

// The note appears only once loading is over and the store is still there, with buying off and no
// purchase being confirmed. While any of these fails, the note stays empty.
QString StorePageModel::paidNote() const {
    if (loading_ || !store_ || store_->purchaseEnabled() || store_->confirming())
        return {};
    return QStringLiteral("Ваш оплаченный тариф сохраняется. Новую подписку можно оформить после "
                          "его окончания или исчерпания бесплатного доступа.");
}

QVariantList StorePageModel::offers() const {
    QVariantList list;
    if (!store_)
        return list;
    const auto cards = storeOfferCards(store_->tariffs(), storePageProducts(*store_), yearly_,
                                       store_->recommendedCode());
    for (const auto& card : cards) {
        QVariantMap row;
        // Joining productId and code with a slash keeps keys distinct when two cards share a
        // product id, for example p1/A and p1/B.
        row[QStringLiteral("key")] = QString::fromStdString(card.productId + "/" + card.code);
        row[QStringLiteral("productId")] = QString::fromStdString(card.productId);
        row[QStringLiteral("code")] = QString::fromStdString(card.code);
        row[QStringLiteral("recommended")] = card.recommended;
        row[QStringLiteral("recommendedText")] = QStringLiteral("По вашему расходу");
        row[QStringLiteral("traffic")] = QString::fromStdString(card.traffic);
        row[QStringLiteral("cycle")] = QStringLiteral("В каждом месячном цикле");
        row[QStringLiteral("wireGuard")] =
            card.wireGuardDevices ? QStringLiteral("WireGuard безлимитный") : QString();
        row[QStringLiteral("devices")] =
            QString::fromStdString(card.wireGuardDevices.value_or(std::string()));
        row[QStringLiteral("networks")] = QString::fromStdString(card.networks);
        row[QStringLiteral("button")] = QString::fromStdString(card.button);
        list.push_back(row);
    }
    return list;
}

QString StorePageModel::emptyText() const {
    if (loading_ || loadFailed_ || (store_ && !store_->products().empty()))
        return {};
    return QStringLiteral("Тарифы пока недоступны в Apple. Повторите загрузку позже.");
}

QString StorePageModel::billingNote() const {
    return QStringLiteral("Apple спишет полную сумму за месяц или год. Подписка продлевается "
                          "автоматически до отмены. Доступ появится после подтверждения покупки.");
}

void StorePageModel::setYearly(bool yearly) {
    if (busy() || yearly_ == yearly)
        return;
    yearly_ = yearly;
    Q_EMIT changed();
}

// Starts a new load even while one runs; the generation check in load lets only the newest one set
// the flags.
void StorePageModel::retry() {
    load();
}

void StorePageModel::buy(const QString& productId) {
    if (!store_ || !store_->purchaseEnabled() || store_->busy())
        return;
    for (const auto& product : store_->products()) {
        // The first product with the same id is bought; an id that no product has is ignored
        // without a message.
        if (product.id == productId.toStdString()) {
            store_->buy(product);
            return;
        }
    }
}

void StorePageModel::restore() {
    if (store_)
        store_->restore();
}

void StorePageModel::openManagement() {
    open(links_.subscriptions);
}

void StorePageModel::openTerms() {
    open(links_.licence);
}

void StorePageModel::openPrivacy() {
    open(links_.privacy);
}

void StorePageModel::close() {
    Q_EMIT closed();
}

void StorePageModel::open(const QString& address) {
    const QUrl url(address);
    // A missing opener counts as a failure, so the page hears whenever a link did not open.
    if (!opener_ || !opener_(url))
        Q_EMIT openFailed(openFailedText(url));
}

QCoro::Task<void> StorePageModel::load() {
    QPointer<StorePageModel> self(this);
    // Each load takes a new number, and after the await only the newest may touch the flags. For
    // example, a retry during load 1 makes generation_ 2, so load 1 ending later returns early and
    // load 2's result stands.
    const int generation = ++generation_;
    loading_ = true;
    loadFailed_ = false;
    Q_EMIT changed();
    bool failed = false;
    try {
        // A deleted store goes through the same catch as a failed load.
        if (!store_)
            throw std::runtime_error("the store purchases are gone");
        auto loading = store_->load();
        co_await std::move(loading);
    } catch (...) {
        logSwallowed(logApi(), "loading the store's tariffs", std::current_exception());
        failed = true;
    }
    // self is checked first because the model may have been destroyed while the store loaded.
    if (!self || generation != generation_)
        co_return;
    loadFailed_ = failed;
    loading_ = false;
    Q_EMIT changed();
}

} // namespace lumivane
