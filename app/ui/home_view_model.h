#pragma once

#include "domain/access_presentation.h"
#include "state/home_state.h"
#include "ui/external_link.h"
#include "ui/home_list_model.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace lumivane {

// What the account's access card and the WireGuard tab show about the account at `now`.
AccessCardContent homeAccessContent(HomeState& state, const QDateTime& now);
// The account may be offered tariffs: only the service's website sells access here.
bool homeCanPurchase(HomeState& state);

// Everything the home screen shows and every action it offers: texts, enabled states and
// visibility rules are computed here from the home state; QML only binds and lays out. Each
// group of properties has its own change signal, sent when a part of the state it reads
// changed, and the list's rows are built again only when the list's own inputs changed.
class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen object makes its view model.")
    // The screen as a whole.
    Q_PROPERTY(bool loaded READ loaded NOTIFY screenChanged)
    Q_PROPERTY(bool showWireGuard READ showWireGuard NOTIFY screenChanged)
    Q_PROPERTY(bool websiteVisible READ websiteVisible NOTIFY screenChanged)
    // The settings sheet's way to the tariffs: a store build always, a direct one when signed in
    // and buying is possible; "Подписка Apple" in a store build, else "Тарифы Lumivane".
    Q_PROPERTY(bool settingsTariffsVisible READ settingsTariffsVisible NOTIFY accountChanged)
    Q_PROPERTY(QString settingsTariffsLabel READ settingsTariffsLabel NOTIFY accountChanged)
    Q_PROPERTY(bool keepTabsBuilt READ keepTabsBuilt NOTIFY screenChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY screenChanged)
    // Connection panel and power button.
    Q_PROPERTY(bool busy READ busy NOTIFY panelChanged)
    // The VLESS tunnel's state (`VpnChannel.Connected`, ...).
    Q_PROPERTY(lumivane::vpn_channel::TunnelState tunnelState READ tunnelState NOTIFY panelChanged)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY panelChanged)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY panelChanged)
    Q_PROPERTY(QString powerLabel READ powerLabel NOTIFY panelChanged)
    Q_PROPERTY(bool powerConnected READ powerConnected NOTIFY panelChanged)
    Q_PROPERTY(bool powerTransitional READ powerTransitional NOTIFY panelChanged)
    Q_PROPERTY(bool powerEnabled READ powerEnabled NOTIFY panelChanged)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY panelChanged)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY panelChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY panelChanged)
    // The list above the cards.
    Q_PROPERTY(QString systemNote READ systemNote CONSTANT)
    Q_PROPERTY(QString killSwitchNote READ killSwitchNote CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY messagesChanged)
    Q_PROPERTY(bool emptyVisible READ emptyVisible NOTIFY listChanged)
    Q_PROPERTY(lumivane::HomeListModel* subscriptions READ subscriptions CONSTANT)
    // The account: sign-in card, help, purchase banner, the settings line.
    Q_PROPERTY(bool helpVisible READ helpVisible NOTIFY messagesChanged)
    Q_PROPERTY(QString helpLabel READ helpLabel NOTIFY messagesChanged)
    Q_PROPERTY(bool purchaseCardVisible READ purchaseCardVisible NOTIFY accountChanged)
    Q_PROPERTY(bool signInVisible READ signInVisible NOTIFY accountChanged)
    Q_PROPERTY(QString signInTitle READ signInTitle NOTIFY accountChanged)
    Q_PROPERTY(QString signInText READ signInText NOTIFY accountChanged)
    Q_PROPERTY(QString signInButton READ signInButton NOTIFY accountChanged)
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY accountChanged)
    Q_PROPERTY(QString settingsSignInButton READ settingsSignInButton NOTIFY accountChanged)
    // Signed in: the sheet's sign-out row.
    Q_PROPERTY(bool logoutVisible READ logoutVisible NOTIFY accountChanged)
    // The push notifications line of the settings, and its check button.
    Q_PROPERTY(QString pushStatus READ pushStatus NOTIFY pushChanged)
    Q_PROPERTY(bool pushCheckVisible READ pushCheckVisible NOTIFY pushChanged)
    Q_PROPERTY(bool pushBusy READ pushBusy NOTIFY pushChanged)
    Q_PROPERTY(QString logoutLabel READ logoutLabel CONSTANT)
    Q_PROPERTY(QString devicesLabel READ devicesLabel CONSTANT)
    Q_PROPERTY(QString deleteAccountLabel READ deleteAccountLabel CONSTANT)
    // The access card: its message (none: no card), and which actions it offers.
    Q_PROPERTY(QString accessMessage READ accessMessage NOTIFY messagesChanged)
    Q_PROPERTY(bool accessChooseTariff READ accessChooseTariff NOTIFY messagesChanged)
    Q_PROPERTY(bool accessUseWireGuard READ accessUseWireGuard NOTIFY messagesChanged)
    // The account's access is restricted: the card is the account's own, with its header and
    // actions; otherwise its message is a plain notice.
    Q_PROPERTY(bool accessRestricted READ accessRestricted NOTIFY messagesChanged)

public:
    using Clock = std::function<QDateTime()>;

    // `clock` gives the time the cards' dates are measured from; it is read once per build of
    // the rows.
    HomeViewModel(HomeState& state, QString websiteUrl, QObject* parent = nullptr, Clock clock = {},
                  UrlOpener opener = desktopUrlOpener());

    bool loaded() const { return state_.loaded(); }
    bool busy() const { return state_.actions().busy(); }
    bool showWireGuard() const { return state_.showWireGuard(); }
    QString panelTitle() const;
    QString panelSubtitle() const;
    QString powerLabel() const;
    bool powerConnected() const { return state_.connection().connected(); }
    vpn_channel::TunnelState tunnelState() const { return state_.connection().tunnelState(); }
    bool powerTransitional() const;
    // A tunnel transition under way (WireGuard stopping, a slot release) holds the button too.
    bool powerEnabled() const {
        return !busy() && !state_.tray().commandRunning() && !state_.wireGuard().busy();
    }
    QString systemNote() const;
    QString killSwitchNote() const;
    QString errorText() const;
    bool helpVisible() const;
    QString helpLabel() const;
    bool purchaseCardVisible() const { return false; }
    QString accessMessage() const;
    bool signInVisible() const;
    QString signInTitle() const;
    QString signInText() const;
    QString signInButton() const;
    bool addEnabled() const { return !busy(); }
    bool emptyVisible() const { return state_.library().subscriptions().empty(); }
    QString footer() const;
    HomeListModel* subscriptions() const { return list_; }
    bool killSwitch() const { return state_.connection().killSwitch(); }
    QString accountLine() const;
    QString settingsSignInButton() const;
    bool logoutVisible() const { return state_.account().signedIn(); }
    QString pushStatus() const { return QString::fromStdString(state_.push().statusText()); }
    bool pushCheckVisible() const {
        return state_.account().signedIn() && !state_.push().deliveryConfigured();
    }
    bool pushBusy() const { return state_.push().initializing(); }
    QString logoutLabel() const { return QStringLiteral("Выйти"); }
    QString devicesLabel() const { return QStringLiteral("Мои устройства"); }
    QString deleteAccountLabel() const { return QStringLiteral("Удалить аккаунт"); }
    bool accessChooseTariff() const;
    bool accessUseWireGuard() const;
    bool accessRestricted() const;
    bool websiteVisible() const { return state_.directDistribution(); }
    bool settingsTariffsVisible() const {
        return !state_.directDistribution() || (state_.account().signedIn() && canPurchase());
    }
    QString settingsTariffsLabel() const {
        return state_.directDistribution() ? QStringLiteral("Тарифы Lumivane")
                                           : QStringLiteral("Подписка Apple");
    }
    // With a tray both tabs stay built, so the hidden one stays reachable from the tray menu;
    // without one only the chosen tab exists.
    bool keepTabsBuilt() const { return state_.tray().available().value_or(false); }
    // A refresh started by pulling the list is running.
    bool refreshing() const { return refreshing_; }

    // Actions.
    Q_INVOKABLE void selectTab(bool wireGuard);
    Q_INVOKABLE void togglePower();
    Q_INVOKABLE void dismissError();
    // The sign-in card's and the settings sheet's button: the login page.
    Q_INVOKABLE void signIn();
    // The settings sheet's "Выйти": asks first, then signs out through the guard.
    Q_INVOKABLE void logout();
    // A push registration attempt now, whatever the spacing of attempts.
    Q_INVOKABLE void checkPush();
    // The settings sheet's "Мои устройства".
    Q_INVOKABLE void showDevices();
    // The settings sheet's "Удалить аккаунт".
    Q_INVOKABLE void requestDeletion();
    // The help button under a failed connection.
    Q_INVOKABLE void openHelp();
    // The access card's actions.
    Q_INVOKABLE void refreshAccess();
    Q_INVOKABLE void chooseTariff();
    // The settings sheet's button: the tariffs whatever the access card says.
    Q_INVOKABLE void openTariffs();
    Q_INVOKABLE void useWireGuard();
    Q_INVOKABLE void toggleExpanded(int subscription);
    Q_INVOKABLE void selectServer(int subscription, int node);
    Q_INVOKABLE void refreshSubscription(int subscription);
    Q_INVOKABLE void removeSubscription(int subscription);
    Q_INVOKABLE void measureSubscription(int subscription);
    Q_INVOKABLE void refreshAll();
    // Adds the text from the add dialog; blank text adds nothing and shows nothing.
    Q_INVOKABLE void addSubscription(const QString& text);
    Q_INVOKABLE void setKillSwitch(bool enabled);
    // The clipboard's plain text, empty when it holds none.
    Q_INVOKABLE QString clipboardText() const;
    // Opens the service's website in the browser; `openFailed` when there is none.
    Q_INVOKABLE void openWebsite();

    // Scroll positions of lists that may be destroyed and built again (a tab switched away
    // from), kept for this run by key.
    Q_INVOKABLE void rememberScroll(const QString& key, qreal offset);
    Q_INVOKABLE qreal rememberedScroll(const QString& key) const;

    // The rows as they are now; the list model is brought up to date from these.
    std::vector<HomeListRow> buildRows() const;

Q_SIGNALS:
    void screenChanged();
    void panelChanged();
    void messagesChanged();
    void listChanged();
    void accountChanged();
    void pushChanged();
    // A message the list shows at its top (an error, or a notice such as "already added") has
    // just appeared or changed; the screen brings it into view wherever the person is looking.
    void messageShown(const QString& text);
    // A subscription card appeared in a list that was already shown (added, imported): the
    // screen scrolls to `row`.
    void subscriptionAdded(int row);
    // An address could not be opened in a browser; `text` says so and gives the address.
    void openFailed(const QString& text);

private:
    // Builds the rows again and tells of a card that appeared.
    void rebuildRows();
    void announceMessages();
    // Holds `refreshing` up while a pulled refresh runs.
    QCoro::Task<void> showRefreshUntilDone();
    QDateTime now() const;
    AccessCardContent accessCard() const;
    bool canPurchase() const;

    HomeState& state_;
    QString websiteUrl_;
    Clock clock_;
    UrlOpener opener_;
    HomeListModel* list_;
    QHash<QString, qreal> scrollOffsets_;
    bool refreshing_ = false;
    // What was last shown, to tell new messages and cards from unchanged ones.
    bool shownLoaded_ = false;
    // Rows wait for the list to be loaded: the screen shows a spinner until then.
    bool rowsWaiting_ = false;
    QString shownError_;
    QString shownNotice_;
};

} // namespace lumivane
