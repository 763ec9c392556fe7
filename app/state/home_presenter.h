#pragma once

#include "common/json.h"
#include "domain/connection_help.h"
#include "services/client_api.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace lumivane {

class PermissionCard;
class AppleSubscriptions;

// What the login page is opened with.
struct LoginRequest {
    ClientApi& api;
    // Sign in by a QR code confirmed on a phone (a TV-style device), not by e-mail.
    bool tvMode = false;
    // The device keeps an account subscription whose sign-in lapsed.
    bool restoring = false;
    // The data disclosure, answered before any request leaves the page.
    std::function<QCoro::Task<bool>()> ensureConsent;
};

// What the devices dialog is opened with: the account's devices as "/devices" lists them, and
// how one of them is signed out.
struct DevicesRequest {
    Json devices;
    std::function<QCoro::Task<void>(std::string deviceId)> revoke;
};

// What the deletion code dialog is opened with: how a code is checked. It gives the service's
// answer, or fails with a message for the dialog.
struct DeletionCodeRequest {
    std::function<QCoro::Task<Json>(std::string code)> submit;
};

// What the connection help dialog offers beside "Закрыть".
struct ConnectionHelpDialog {
    // The probe's sentence and the advice, separated by a blank line.
    std::string text;
    // "Подключить " + the recommended server's name, when the account has it.
    std::optional<std::string> connectLabel;
    // "Посмотреть тарифы Lumivane": the access lacks that server and the site sells it.
    bool offerPlans = false;
};

// What the tariff page is opened with. Without `directDistribution` the page only points to
// the account; otherwise it lists what `loadPlans` gives (the "tariffs" list) and hands the
// chosen payment address to `openPayment`, which fails when no browser opened it.
struct CheckoutRequest {
    bool directDistribution = true;
    std::function<QCoro::Task<Json>()> loadPlans;
    std::function<QCoro::Task<void>(std::string address)> openPayment;
    // Set in a store build: the store's purchase page for these store purchases instead.
    AppleSubscriptions* store = nullptr;
};

// How the connection help dialog was left.
enum class ConnectionHelpAnswer { Closed, Connect, Plans };

// The dialogs and pages the home state waits for. The app shows them in QML; tests script the
// answers.
class HomePresenter {
public:
    virtual ~HomePresenter() = default;

    // The data disclosure; true when the user allowed and continued.
    virtual QCoro::Task<bool> showDataDisclosure() = 0;
    // The login page; true once it signed in (the credentials are saved by then).
    virtual QCoro::Task<bool> showLogin(LoginRequest request) = 0;
    // "Подписка не работает" after another subscription failed; true when the user chose to
    // sign in or check the access, false for "Остаться".
    virtual QCoro::Task<bool> showSubscriptionFailure(bool signedIn) = 0;
    // "Выйти из Lumivane?"; true for "Выйти и убрать подписку".
    virtual QCoro::Task<bool> confirmLogout() = 0;
    // "Мои устройства"; completes when it is closed.
    virtual QCoro::Task<void> showDevices(DevicesRequest request) = 0;
    // "Удалить аккаунт Lumivane?"; true for "Запросить удаление".
    virtual QCoro::Task<bool> confirmDeletion() = 0;
    // "Подтвердите удаление по email": the service's answer once a code was accepted, none when
    // cancelled.
    virtual QCoro::Task<std::optional<Json>> showDeletionCode(DeletionCodeRequest request) = 0;
    // "Проверьте внешнюю сеть" with the network's sentence; completes when it is closed.
    virtual QCoro::Task<void> showOutsideNetwork(std::string message) = 0;
    // "Какая сеть сейчас используется?"; none when it is dismissed.
    virtual QCoro::Task<std::optional<HelpNetwork>> askHelpNetwork() = 0;
    // "Помощь с подключением"; how the user left it.
    virtual QCoro::Task<ConnectionHelpAnswer> showConnectionHelp(ConnectionHelpDialog dialog) = 0;

    // Updates: "Обновить Lumivane" with the offer's link as text and QR code, for when nothing
    // here could open it; completes when it is closed.
    virtual QCoro::Task<void> showUpdateLink(std::string url) = 0;
    // "Выбрать тариф" over the home screen; it stays until the user or `closeCheckout` closes it.
    virtual void showCheckout(CheckoutRequest request) = 0;
    // The tariff page is open with nothing above it.
    virtual bool checkoutOnTop() const = 0;
    virtual void closeCheckout() = 0;

    // "Разрешите WireGuard" around the permission card, which is already checking and asking
    // the system; completes when it is closed. The card outlives the dialog.
    virtual QCoro::Task<void> showPermissionReminder(PermissionCard& card) = 0;
    // The file picker for a WireGuard configuration (one group "WireGuard", *.conf): the chosen
    // file's local path, none when nothing was chosen.
    virtual QCoro::Task<std::optional<QString>> chooseWireGuardFile() = 0;
};

} // namespace lumivane
