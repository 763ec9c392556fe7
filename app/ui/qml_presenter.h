#pragma once

#include "common/async.h"
#include "state/home_presenter.h"
#include "ui/deletion_code_view_model.h"
#include "ui/devices_view_model.h"
#include "ui/external_link.h"
#include "ui/login_view_model.h"
#include "ui/permission_card_view_model.h"
#include "ui/store_page_model.h"
#include "ui/tariff_page_model.h"
#include "ui/update_link_dialog.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivane {

// Shows the home state's dialogs in the window: the state awaits an answer, QML shows the
// dialog while it is open and reports the button the user pressed.
class QmlPresenter : public QObject, public HomePresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes the presenter.")
    Q_PROPERTY(bool disclosureOpen READ disclosureOpen NOTIFY disclosureChanged)
    Q_PROPERTY(QString disclosureTitle READ disclosureTitle CONSTANT)
    Q_PROPERTY(QStringList disclosureParagraphs READ disclosureParagraphs CONSTANT)
    Q_PROPERTY(QString privacyButton READ privacyButton CONSTANT)
    Q_PROPERTY(QString declineButton READ declineButton CONSTANT)
    Q_PROPERTY(QString acceptButton READ acceptButton CONSTANT)
    // The login page while it is open, else null.
    Q_PROPERTY(lumivane::LoginViewModel* loginPage READ loginPage NOTIFY loginChanged)
    // "Подписка не работает" while it is open.
    Q_PROPERTY(bool failureOpen READ failureOpen NOTIFY failureChanged)
    Q_PROPERTY(QString failureTitle READ failureTitle CONSTANT)
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureChanged)
    Q_PROPERTY(QString failureStayButton READ failureStayButton CONSTANT)
    Q_PROPERTY(QString failureActButton READ failureActButton NOTIFY failureChanged)
    // "Мои устройства" while it is open, else null.
    Q_PROPERTY(lumivane::DevicesViewModel* devicesDialog READ devicesDialog NOTIFY devicesChanged)
    // "Удалить аккаунт Lumivane?" while it is open, and the code dialog after it (else null).
    Q_PROPERTY(bool deletionOpen READ deletionOpen NOTIFY deletionChanged)
    Q_PROPERTY(QString deletionTitle READ deletionTitle CONSTANT)
    Q_PROPERTY(QString deletionText READ deletionText CONSTANT)
    Q_PROPERTY(QString deletionButton READ deletionButton CONSTANT)
    Q_PROPERTY(
        lumivane::DeletionCodeViewModel* deletionCode READ deletionCode NOTIFY deletionChanged)
    // "Выйти из Lumivane?" while it is open.
    Q_PROPERTY(bool logoutOpen READ logoutOpen NOTIFY logoutChanged)
    Q_PROPERTY(QString logoutTitle READ logoutTitle CONSTANT)
    Q_PROPERTY(QString logoutText READ logoutText CONSTANT)
    Q_PROPERTY(QString logoutCancelButton READ logoutCancelButton CONSTANT)
    Q_PROPERTY(QString logoutButton READ logoutButton CONSTANT)
    // The connection help: "Проверьте внешнюю сеть", the network question and "Помощь с
    // подключением", each while it is open.
    Q_PROPERTY(bool outsideNetworkOpen READ outsideNetworkOpen NOTIFY helpChanged)
    Q_PROPERTY(QString outsideNetworkText READ outsideNetworkText NOTIFY helpChanged)
    Q_PROPERTY(bool networkQuestionOpen READ networkQuestionOpen NOTIFY helpChanged)
    Q_PROPERTY(QStringList networkChoices READ networkChoices CONSTANT)
    Q_PROPERTY(bool helpOpen READ helpOpen NOTIFY helpChanged)
    Q_PROPERTY(QString helpText READ helpText NOTIFY helpChanged)
    // The second button of the help dialog, or empty when it has only "Закрыть".
    Q_PROPERTY(QString helpAction READ helpAction NOTIFY helpChanged)
    // Updates: the offer's link when no browser could open it.
    Q_PROPERTY(lumivane::UpdateLinkDialog* updateLink READ updateLink CONSTANT)
    // "Выбрать тариф" while it is open, else null.
    Q_PROPERTY(lumivane::TariffPageModel* tariffPage READ tariffPage NOTIFY checkoutChanged)
    // "Разрешите WireGuard" while it is open, else null.
    Q_PROPERTY(lumivane::PermissionCardViewModel* permissionReminder READ permissionReminder NOTIFY
                   permissionReminderChanged)
    // The WireGuard tab's file picker while it is open.
    Q_PROPERTY(bool wireGuardFileOpen READ wireGuardFileOpen NOTIFY wireGuardFileChanged)
    // The store's "Выбрать тариф" (a store build) while it is open, else null.
    Q_PROPERTY(lumivane::StorePageModel* storePage READ storePage NOTIFY checkoutChanged)

public:
    explicit QmlPresenter(QString privacyUrl, QObject* parent = nullptr,
                          UrlOpener opener = desktopUrlOpener());

    QCoro::Task<bool> showDataDisclosure() override;
    QCoro::Task<bool> showLogin(LoginRequest request) override;
    QCoro::Task<bool> showSubscriptionFailure(bool signedIn) override;
    QCoro::Task<bool> confirmLogout() override;
    QCoro::Task<void> showDevices(DevicesRequest request) override;
    QCoro::Task<bool> confirmDeletion() override;
    QCoro::Task<std::optional<Json>> showDeletionCode(DeletionCodeRequest request) override;
    QCoro::Task<void> showOutsideNetwork(std::string message) override;
    QCoro::Task<std::optional<HelpNetwork>> askHelpNetwork() override;
    QCoro::Task<ConnectionHelpAnswer> showConnectionHelp(ConnectionHelpDialog dialog) override;
    void showCheckout(CheckoutRequest request) override;
    bool checkoutOnTop() const override;
    void closeCheckout() override;
    QCoro::Task<void> showPermissionReminder(PermissionCard& card) override;
    PermissionCardViewModel* permissionReminder() const { return permissionReminder_; }
    QCoro::Task<std::optional<QString>> chooseWireGuardFile() override;
    bool wireGuardFileOpen() const { return pendingWireGuardFile_.has_value(); }
    // The picked file; an empty or non-local address: nothing was chosen.
    Q_INVOKABLE void answerWireGuardFile(const QUrl& file);
    // Makes the QR scanner page's module available, loading it on the first scan; false when
    // it cannot be loaded.
    Q_INVOKABLE bool loadScanner();
    TariffPageModel* tariffPage() const { return tariffPage_; }
    StorePageModel* storePage() const { return storePage_; }
    // The web host payment addresses must name.
    void setWebHost(std::string host) { webHost_ = std::move(host); }
    bool outsideNetworkOpen() const { return pendingOutside_.has_value(); }
    QString outsideNetworkText() const { return outsideText_; }
    bool networkQuestionOpen() const { return pendingNetwork_.has_value(); }
    QStringList networkChoices() const;
    bool helpOpen() const { return pendingHelp_.has_value(); }
    QString helpText() const { return helpText_; }
    QString helpAction() const { return helpAction_; }
    // "Понятно", or any other way of closing "Проверьте внешнюю сеть".
    Q_INVOKABLE void closeOutsideNetwork();
    // The chosen line of the network question, by its place in `networkChoices`; anything else
    // dismisses it.
    Q_INVOKABLE void answerNetwork(int index);
    // The help dialog's second button (true) or any way of closing it (false).
    Q_INVOKABLE void answerHelp(bool act);
    bool deletionOpen() const { return pendingDeletion_.has_value(); }
    QString deletionTitle() const;
    QString deletionText() const;
    QString deletionButton() const;
    DeletionCodeViewModel* deletionCode() const { return deletionCode_; }
    // The answer to "Удалить аккаунт Lumivane?"; any other way of closing it is "Отмена".
    Q_INVOKABLE void answerDeletion(bool request);
    DevicesViewModel* devicesDialog() const { return devicesDialog_; }

    bool disclosureOpen() const { return pendingDisclosure_.has_value(); }
    QString disclosureTitle() const;
    QStringList disclosureParagraphs() const;
    QString privacyButton() const;
    QString declineButton() const;
    QString acceptButton() const;

    LoginViewModel* loginPage() const { return loginPage_; }
    bool failureOpen() const { return pendingFailure_.has_value(); }
    QString failureTitle() const;
    QString failureText() const;
    QString failureStayButton() const;
    QString failureActButton() const;
    bool logoutOpen() const { return pendingLogout_.has_value(); }
    QString logoutTitle() const;
    QString logoutText() const;
    QString logoutCancelButton() const;
    QString logoutButton() const;
    // The answer to "Выйти из Lumivane?"; any other way of closing it is "Отмена".
    Q_INVOKABLE void answerLogout(bool leave);

    // The answer to "Подписка не работает"; any other way of closing it is "Остаться".
    Q_INVOKABLE void answerFailure(bool act);

    // The user's answer; any way of closing the dialog other than accepting is a refusal.
    Q_INVOKABLE void answerDisclosure(bool accepted);
    // Opens the privacy page in the browser; the dialog stays open. `openFailed` when there is
    // no browser.
    Q_INVOKABLE void openPrivacyPage();

    // Updates.
    QCoro::Task<void> showUpdateLink(std::string url) override {
        return updateLink_->show(QString::fromStdString(url));
    }
    UpdateLinkDialog* updateLink() const { return updateLink_; }

Q_SIGNALS:
    void disclosureChanged();
    void loginChanged();
    void failureChanged();
    void logoutChanged();
    void devicesChanged();
    void deletionChanged();
    void helpChanged();
    void checkoutChanged();
    void permissionReminderChanged();
    void wireGuardFileChanged();
    void openFailed(const QString& text);

private:
    void showStoreCheckout(AppleSubscriptions& store);

    QString privacyUrl_;
    UrlOpener opener_;
    std::optional<Completer<bool>> pendingDisclosure_;
    LoginViewModel* loginPage_ = nullptr;
    std::optional<Completer<bool>> pendingFailure_;
    bool failureSignedIn_ = false;
    std::optional<Completer<bool>> pendingLogout_;
    DevicesViewModel* devicesDialog_ = nullptr;
    std::optional<Completer<bool>> pendingDeletion_;
    DeletionCodeViewModel* deletionCode_ = nullptr;
    std::optional<Completer<void>> pendingOutside_;
    QString outsideText_;
    std::optional<Completer<std::optional<HelpNetwork>>> pendingNetwork_;
    std::optional<Completer<ConnectionHelpAnswer>> pendingHelp_;
    QString helpText_;
    QString helpAction_;
    ConnectionHelpAnswer helpActionAnswer_ = ConnectionHelpAnswer::Closed;
    UpdateLinkDialog* updateLink_ = new UpdateLinkDialog(this);
    TariffPageModel* tariffPage_ = nullptr;
    PermissionCardViewModel* permissionReminder_ = nullptr;
    std::optional<Completer<std::optional<QString>>> pendingWireGuardFile_;
    StorePageModel* storePage_ = nullptr;
    std::string webHost_;
};

} // namespace lumivane
