#pragma once

#include "state/apple_subscriptions.h"
#include "state/url_opener.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivane {

// Where the store page's links lead.
struct StorePageLinks {
    QString subscriptions;
    QString licence;
    QString privacy;
};

// "Выбрать тариф" in a store build: the store's subscriptions for a month or a year, the
// purchase status line, restoring purchases and the store's links. Loads on creation; redraws on
// every change of the store purchases behind it.
class StorePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The presenter opens the store page.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    // Empty outside the store's test environment.
    Q_PROPERTY(QString sandboxNote READ sandboxNote NOTIFY changed)
    Q_PROPERTY(QString monthLabel READ monthLabel CONSTANT)
    Q_PROPERTY(QString yearLabel READ yearLabel CONSTANT)
    Q_PROPERTY(bool yearly READ yearly NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Empty while there is none.
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QString retryLabel READ retryLabel CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Empty while there is none.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // "Восстановить покупки" beside a status once nothing runs.
    Q_PROPERTY(bool statusRestore READ statusRestore NOTIFY changed)
    // The note about a paid tariff, shown while buying is off; empty otherwise.
    Q_PROPERTY(QString paidNote READ paidNote NOTIFY changed)
    Q_PROPERTY(bool purchaseEnabled READ purchaseEnabled NOTIFY changed)
    // One map a card: "key", "productId", "code", "recommended", "recommendedText", "traffic",
    // "cycle", "wireGuard" (empty when WireGuard is not unlimited), "devices", "networks",
    // "button".
    Q_PROPERTY(QVariantList offers READ offers NOTIFY changed)
    // "Тарифы пока недоступны в Apple…" once loaded with no products; empty otherwise.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString billingNote READ billingNote CONSTANT)
    Q_PROPERTY(QString restoreLabel READ restoreLabel CONSTANT)
    Q_PROPERTY(QString manageLabel READ manageLabel CONSTANT)
    Q_PROPERTY(QString termsLabel READ termsLabel CONSTANT)
    Q_PROPERTY(QString privacyLabel READ privacyLabel CONSTANT)

public:
    StorePageModel(AppleSubscriptions& store, StorePageLinks links, UrlOpener opener,
                   QObject* parent = nullptr);

    QString title() const { return QStringLiteral("Выбрать тариф"); }
    QString heading() const { return QStringLiteral("Ваш доступ Lumivane"); }
    QString intro() const;
    QString sandboxNote() const;
    QString monthLabel() const { return QStringLiteral("На месяц"); }
    QString yearLabel() const { return QStringLiteral("На год"); }
    bool yearly() const { return yearly_; }
    bool loading() const { return loading_; }
    QString loadError() const;
    QString retryLabel() const { return QStringLiteral("Повторить"); }
    bool busy() const { return store_ && store_->busy(); }
    QString status() const;
    bool statusRestore() const { return !status().isEmpty() && !busy(); }
    QString paidNote() const;
    bool purchaseEnabled() const { return store_ && store_->purchaseEnabled(); }
    QVariantList offers() const;
    QString emptyText() const;
    QString billingNote() const;
    QString restoreLabel() const { return QStringLiteral("Восстановить покупки"); }
    QString manageLabel() const { return QStringLiteral("Управлять подпиской Apple"); }
    QString termsLabel() const { return QStringLiteral("Условия использования"); }
    QString privacyLabel() const { return QStringLiteral("Конфиденциальность"); }

    // Ignored while a purchase runs.
    Q_INVOKABLE void setYearly(bool yearly);
    Q_INVOKABLE void retry();
    // A card's button; ignored unless buying is on and nothing runs.
    Q_INVOKABLE void buy(const QString& productId);
    Q_INVOKABLE void restore();
    Q_INVOKABLE void openManagement();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();
    // The page was closed.
    Q_INVOKABLE void close();

    // The page's load: the store purchases' `load`, a failure said on the page.
    QCoro::Task<void> load();

Q_SIGNALS:
    void changed();
    void closed();
    // A link did not open; the window says so.
    void openFailed(const QString& text);

private:
    void open(const QString& address);

    QPointer<AppleSubscriptions> store_;
    StorePageLinks links_;
    UrlOpener opener_;
    bool loading_ = true;
    bool yearly_ = false;
    bool loadFailed_ = false;
    int generation_ = 0;
};

} // namespace lumivane
