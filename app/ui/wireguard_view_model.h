#pragma once

#include "domain/access_presentation.h"
#include "state/home_state.h"
#include "state/permission_card.h"
#include "ui/payment_opening.h"
#include "ui/permission_card_view_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <string>

namespace lumivane {

// What the WireGuard tab shows and the actions it offers, from the tab's state object: every
// text comes from the WireGuard text module; QML only binds and lays out. One change signal:
// the tab is small and redraws as a whole.
class WireGuardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen object makes the WireGuard view model.")
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY changed)
    Q_PROPERTY(bool subtitleError READ subtitleError NOTIFY changed)
    Q_PROPERTY(QString panelDetails READ panelDetails NOTIFY changed)
    Q_PROPERTY(bool powerConnected READ powerConnected NOTIFY changed)
    Q_PROPERTY(bool powerTransitional READ powerTransitional NOTIFY changed)
    Q_PROPERTY(QString powerLabel READ powerLabel NOTIFY changed)
    Q_PROPERTY(bool powerEnabled READ powerEnabled NOTIFY changed)
    Q_PROPERTY(bool actionRunning READ actionRunning NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // An explanatory line about the account's WireGuard access; empty for none.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool accountEmptyVisible READ accountEmptyVisible NOTIFY changed)
    // Rows: pageId, title, status, detail, local, selected, available, dimmed, canRelease,
    // canDelete, detailsText.
    Q_PROPERTY(QVariantList accountProfiles READ accountProfiles NOTIFY changed)
    Q_PROPERTY(QVariantList localProfiles READ localProfiles NOTIFY changed)
    // The tariffs offered on the tab (service objects as they came).
    Q_PROPERTY(QVariantList tariffs READ tariffs NOTIFY changed)
    // Whether the system lets the WireGuard tunnel run, and the way to allow it.
    Q_PROPERTY(lumivane::PermissionCardViewModel* permission READ permission CONSTANT)
    // "Выбрать тариф", and whether it sits right after the note (no account profiles yet) or
    // after the tariff line.
    Q_PROPERTY(bool buyVisible READ buyVisible NOTIFY changed)
    Q_PROPERTY(bool buyAfterNote READ buyAfterNote NOTIFY changed)
    // The tariff dates and usage, a small text each; empty when signed out or nothing is known.
    Q_PROPERTY(QStringList timing READ timing NOTIFY changed)
    // The tariff cards under the list, as the tariff page's cards read them.
    Q_PROPERTY(QVariantList offers READ offers NOTIFY changed)
    // A payment page is being handed to the browser: the cards' buttons wait.
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    // A pull on the list is being refreshed.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)

public:
    using Clock = std::function<QDateTime()>;
    // `clock` gives the time the account's dates are measured from; `settle`: after the browser
    // took a payment address, how long the cards' buttons stay held, so a double click opens one
    // page.
    explicit WireGuardViewModel(HomeState& state, QObject* parent = nullptr, Clock clock = {},
                                std::chrono::milliseconds settle = std::chrono::milliseconds(1500));

    QString panelTitle() const;
    QString panelSubtitle() const;
    bool subtitleError() const;
    QString panelDetails() const;
    bool powerConnected() const;
    bool powerTransitional() const;
    QString powerLabel() const;
    bool powerEnabled() const;
    bool actionRunning() const;
    bool signedIn() const;
    QString note() const;
    bool accountEmptyVisible() const;
    QVariantList accountProfiles() const;
    QVariantList localProfiles() const;
    QVariantList tariffs() const;
    PermissionCardViewModel* permission() const { return permissionView_; }
    bool buyVisible() const;
    bool buyAfterNote() const;
    QStringList timing() const;
    QVariantList offers() const;
    bool opening() const { return opening_.busy(); }
    bool refreshing() const { return pulling_; }

    Q_INVOKABLE void togglePower();
    Q_INVOKABLE void select(const QString& pageId);
    Q_INVOKABLE void refresh();
    // "Выбрать файл .conf": the presenter's file picker, then the import.
    Q_INVOKABLE void importFromFile();
    Q_INVOKABLE void importClipboard();
    Q_INVOKABLE void importScanned(const QString& text);
    Q_INVOKABLE void release(const QString& pageId);
    Q_INVOKABLE void remove(const QString& pageId);
    // "Войти по email": not held back by another action under way.
    Q_INVOKABLE void login();
    // A pull on the list: everything, then the WireGuard list.
    Q_INVOKABLE void pullRefresh();
    Q_INVOKABLE void buy();
    // A tariff card's "Перейти к оплате"; ignored while another address is being opened.
    Q_INVOKABLE void openPayment(const QString& address);

Q_SIGNALS:
    void changed();
    // The browser did not open; the tab says so for a few seconds.
    void openFailed(const QString& text);

private:
    QVariantMap row(const Json& profile, bool local) const;
    AccessCardContent access() const;
    QCoro::Task<void> runPull();
    QCoro::Task<void> runPayment(std::string address);

    HomeState& state_;
    WireGuardPage& page_;
    PermissionCard* permissionCard_;
    PermissionCardViewModel* permissionView_;
    Clock clock_;
    PaymentOpening opening_;
    bool pulling_ = false;
};

} // namespace lumivane
