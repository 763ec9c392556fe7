/*
 * Backs the direct-distribution tariff page. It loads the backend's plans through the
 * CheckoutRequest and filters them by the chosen period into cards built by tariffOfferRow.
 * Payment pages open through PaymentOpening, which reports its busy state and failures through the
 * callbacks given in the constructor. load and setYearly emit changed for QML to reread.
 */
#include "ui/tariff_page_model.h"

#include "common/log.h"
#include "domain/tariff_offer.h"

#include <QPointer>
#include <QVariantMap>

namespace lumivane {

QVariantMap tariffOfferRow(const Json& tariff, const std::string& webHost, const QString& key) {
    const TariffCardTexts card = tariffCardTexts(tariff, webHost);
    QVariantMap row;
    row[QStringLiteral("key")] = key;
    row[QStringLiteral("title")] = QString::fromStdString(card.title);
    row[QStringLiteral("vless")] = QString::fromStdString(card.vlessLine);
    row[QStringLiteral("networks")] = QString::fromStdString(card.networksLine);
    // Optional lines of the card become empty strings, which QML reads as none.
    row[QStringLiteral("wireGuard")] = QString::fromStdString(card.wireGuardLine.value_or(""));
    row[QStringLiteral("locations")] = QString::fromStdString(card.locationsLine.value_or(""));
    row[QStringLiteral("highlighted")] = card.highlighted;
    row[QStringLiteral("payUri")] = QString::fromStdString(card.payUri.value_or(""));
    row[QStringLiteral("noPayment")] = QString::fromStdString(card.noPaymentText.value_or(""));
    return row;
}

TariffPageModel::TariffPageModel(CheckoutRequest request, std::string webHost, QObject* parent,
                                 std::chrono::milliseconds settle)
    : QObject(parent), request_(std::move(request)), webHost_(std::move(webHost)),
      opening_(
          this, settle, [this] { Q_EMIT changed(); },
          [this](const QString& text) { Q_EMIT openFailed(text); }) {
    // Outside direct distribution nothing loads, so loaded stays false and offers stays empty.
    if (request_.directDistribution)
        load();
}

QString TariffPageModel::intro() const {
    return QStringLiteral(
        "Выберите объём VLESS. В DAD1000 и VAD2000 трафик WireGuard безлимитный.");
}

QString TariffPageModel::checkNote() const {
    return QStringLiteral("Перед оплатой проверьте аккаунт на сайте. После оплаты вернитесь в "
                          "приложение — доступ обновится автоматически.");
}

QVariantList TariffPageModel::offers() const {
    QVariantList list;
    int index = 0;
    for (const auto& tariff : plans_) {
        // The index counts every plan, skipped ones too, so a card keeps its key across period
        // switches: with plans month, year, month, the monthly keys are tariff-1 and tariff-3.
        ++index;
        if (isYearlyTariff(tariff) != yearly_)
            continue;
        list.push_back(tariffOfferRow(tariff, webHost_, QStringLiteral("tariff-%1").arg(index)));
    }
    return list;
}

void TariffPageModel::retry() {
    if (request_.directDistribution && !loading_)
        load();
}

void TariffPageModel::setYearly(bool yearly) {
    if (opening_.busy() || yearly_ == yearly)
        return;
    yearly_ = yearly;
    Q_EMIT changed();
}

void TariffPageModel::open(const QString& address) {
    // The task is not awaited; PaymentOpening reports progress and failure through its callbacks.
    openPayment(address.toStdString());
}

void TariffPageModel::close() {
    Q_EMIT closed();
}

QCoro::Task<void> TariffPageModel::openPayment(std::string address) {
    if (opening_.busy() || !request_.openPayment)
        co_return;
    // Made apart from the co_await: GCC 12 destroys a temporary inside a co_await twice.
    auto opening = opening_.run(
        [this, address = std::move(address)] { return request_.openPayment(address); });
    co_await std::move(opening);
}

QCoro::Task<void> TariffPageModel::load() {
    QPointer<TariffPageModel> self(this);
    const int generation = ++generation_;
    loading_ = true;
    loadFailed_ = false;
    Q_EMIT changed();
    try {
        auto loading = request_.loadPlans();
        Json plans = co_await std::move(loading);
        // Checked before plans_ is touched, so a stale or orphaned load leaves the newer load's
        // state, including its loading_ flag, alone.
        if (!self || generation != generation_)
            co_return;
        // A reply that is not an array becomes no plans, which the page shows as empty rather than
        // as a failure.
        plans_ = plans.is_array() ? std::move(plans) : Json::array();
    } catch (...) {
        logSwallowed(logApi(), "loading the tariffs", std::current_exception());
        if (!self || generation != generation_)
            co_return;
        loadFailed_ = true;
    }
    loading_ = false;
    Q_EMIT changed();
}

} // namespace lumivane
