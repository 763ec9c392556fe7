#pragma once

#include "common/json.h"
#include "state/home_presenter.h"
#include "ui/payment_opening.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <string>

namespace lumivane {

// One tariff card as QML reads it: "key", "title", "vless", "networks", "wireGuard" and
// "locations" (empty when none), "highlighted", "payUri" (empty when none) and "noPayment".
QVariantMap tariffOfferRow(const Json& tariff, const std::string& webHost, const QString& key);

// "Выбрать тариф": the backend's tariffs for a month or a year, each with the button that opens
// its payment page. A load that fails is said on the page with "Повторить".
class TariffPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The presenter opens the tariff page.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool directDistribution READ directDistribution CONSTANT)
    Q_PROPERTY(QString storeNote READ storeNote CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError CONSTANT)
    Q_PROPERTY(QString retryLabel READ retryLabel CONSTANT)
    // The tariffs arrived (possibly none).
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString monthLabel READ monthLabel CONSTANT)
    Q_PROPERTY(QString yearLabel READ yearLabel CONSTANT)
    Q_PROPERTY(QString checkNote READ checkNote CONSTANT)
    Q_PROPERTY(bool yearly READ yearly NOTIFY changed)
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString payLabel READ payLabel CONSTANT)
    // One map a card of the chosen period, in the backend's order: "key", "title", "vless",
    // "networks", "wireGuard" and "locations" (empty when none), "highlighted", "payUri" (empty
    // when none) and "noPayment".
    Q_PROPERTY(QVariantList offers READ offers NOTIFY changed)

public:
    // `settle`: after the browser took an address, how long the buttons stay held, so that a
    // double click opens one page.
    TariffPageModel(CheckoutRequest request, std::string webHost, QObject* parent = nullptr,
                    std::chrono::milliseconds settle = std::chrono::milliseconds(1500));

    QString title() const { return QStringLiteral("Выбрать тариф"); }
    bool directDistribution() const { return request_.directDistribution; }
    QString storeNote() const { return QStringLiteral("Проверьте состояние доступа в аккаунте."); }
    bool loading() const { return loading_; }
    bool loadFailed() const { return loadFailed_; }
    QString loadError() const {
        return QStringLiteral("Не удалось загрузить тарифы. Проверьте интернет.");
    }
    QString retryLabel() const { return QStringLiteral("Повторить"); }
    bool loaded() const { return !loading_ && !loadFailed_ && request_.directDistribution; }
    QString heading() const { return QStringLiteral("Ваш доступ Lumivane"); }
    QString intro() const;
    QString monthLabel() const { return QStringLiteral("На месяц"); }
    QString yearLabel() const { return QStringLiteral("На год"); }
    QString checkNote() const;
    bool yearly() const { return yearly_; }
    bool opening() const { return opening_.busy(); }
    bool empty() const { return loaded() && plans_.empty(); }
    QString emptyText() const {
        return QStringLiteral("Тарифы пока недоступны. Попробуйте позже.");
    }
    QString payLabel() const { return QStringLiteral("Перейти к оплате"); }
    QVariantList offers() const;

    // Loads the tariffs again.
    Q_INVOKABLE void retry();
    // Ignored while a payment page opens.
    Q_INVOKABLE void setYearly(bool yearly);
    // "Перейти к оплате": ignored while another address is being opened.
    Q_INVOKABLE void open(const QString& address);
    // The page was closed.
    Q_INVOKABLE void close();
    // The same as `open`, for callers that wait for it.
    QCoro::Task<void> openPayment(std::string address);

Q_SIGNALS:
    void changed();
    // The page asks to be taken away.
    void closed();
    // The browser did not open; the page says so for a few seconds.
    void openFailed(const QString& text);

private:
    QCoro::Task<void> load();

    CheckoutRequest request_;
    std::string webHost_;
    Json plans_ = Json::array();
    bool loading_ = false;
    bool loadFailed_ = false;
    bool yearly_ = false;
    int generation_ = 0;
    PaymentOpening opening_;
};

} // namespace lumivane
