#pragma once

#include "common/async.h"
#include "common/json.h"
#include "state/home_presenter.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::test {

// Answers the home state's dialogs from a script, or holds them open until answered.
class ScriptedPresenter : public HomePresenter {
public:
    QCoro::Task<bool> showDataDisclosure() override {
        ++disclosuresShown;
        if (!held) {
            const bool answer = disclosureAnswer;
            co_return answer;
        }
        Completer<bool> pending;
        open.push_back(pending);
        co_return co_await pending;
    }

    // Signs in as `login` says: the record it returns is saved, as the page would.
    QCoro::Task<bool> showLogin(LoginRequest request) override {
        ++loginsShown;
        lastLogin.emplace(LoginRequest{request.api, request.tvMode, request.restoring, {}});
        if (!login)
            co_return false;
        const std::optional<Json> record = login();
        if (!record)
            co_return false;
        co_await request.api.save(*record);
        co_return true;
    }

    QCoro::Task<bool> showSubscriptionFailure(bool signedIn) override {
        failurePrompts.push_back(signedIn);
        const bool answer = failureAnswer;
        co_return answer;
    }

    QCoro::Task<bool> confirmLogout() override {
        ++logoutConfirmations;
        const bool answer = logoutAnswer;
        co_return answer;
    }

    QCoro::Task<void> showDevices(DevicesRequest request) override {
        shownDevices.push_back(request.devices);
        if (onDevices)
            co_await onDevices(std::move(request));
    }

    QCoro::Task<bool> confirmDeletion() override {
        ++deletionConfirmations;
        const bool answer = deletionAnswer;
        co_return answer;
    }

    QCoro::Task<std::optional<Json>> showDeletionCode(DeletionCodeRequest request) override {
        if (!onDeletionCode)
            co_return std::nullopt;
        co_return co_await onDeletionCode(std::move(request));
    }

    QCoro::Task<void> showOutsideNetwork(std::string message) override {
        outsideNetworkShown.push_back(std::move(message));
        co_return;
    }

    QCoro::Task<std::optional<HelpNetwork>> askHelpNetwork() override {
        ++networkQuestions;
        const std::optional<HelpNetwork> answer = networkAnswer;
        co_return answer;
    }

    QCoro::Task<ConnectionHelpAnswer> showConnectionHelp(ConnectionHelpDialog dialog) override {
        helpShown.push_back(std::move(dialog));
        if (whileHelpOpen)
            co_await whileHelpOpen();
        const ConnectionHelpAnswer answer = helpAnswer;
        co_return answer;
    }

    QCoro::Task<void> showUpdateLink(std::string url) override {
        updateLinksShown.push_back(std::move(url));
        co_return;
    }
    void showCheckout(CheckoutRequest request) override {
        ++checkoutsShown;
        checkout = std::move(request);
    }
    bool checkoutOnTop() const override { return checkout.has_value(); }
    void closeCheckout() override { checkout.reset(); }
    QCoro::Task<std::optional<QString>> chooseWireGuardFile() override {
        ++wireGuardFilesAsked;
        const std::optional<QString> answer = wireGuardFile;
        co_return answer;
    }

    QCoro::Task<void> showPermissionReminder(PermissionCard& card) override {
        ++permissionReminders;
        if (whilePermissionReminderOpen) {
            auto open = whilePermissionReminderOpen(card);
            co_await std::move(open);
        }
    }

    // Answers the oldest dialog that is held open.
    void answer(bool accepted) {
        if (open.empty())
            return;
        Completer<bool> first = open.front();
        open.pop_front();
        first.complete(accepted);
    }

    // The credentials record a login ends with; none: the page is closed without signing in.
    std::function<std::optional<Json>()> login;
    int loginsShown = 0;
    std::optional<LoginRequest> lastLogin;
    // Whether each subscription-failure prompt was shown to a signed-in user; its answer.
    std::vector<bool> failurePrompts;
    bool failureAnswer = false;
    std::vector<Json> shownDevices;
    // What the user does in the devices dialog before closing it.
    std::function<QCoro::Task<void>(DevicesRequest)> onDevices;
    int deletionConfirmations = 0;
    bool deletionAnswer = false;
    // What the user does in the deletion code dialog; none: cancels it.
    std::function<QCoro::Task<std::optional<Json>>(DeletionCodeRequest)> onDeletionCode;
    // The connection help: the network sentences shown, how often the network question was
    // asked and its answer (none: dismissed), the help dialogs and how each is left.
    std::vector<std::string> outsideNetworkShown;
    int networkQuestions = 0;
    std::optional<HelpNetwork> networkAnswer;
    std::vector<ConnectionHelpDialog> helpShown;
    ConnectionHelpAnswer helpAnswer = ConnectionHelpAnswer::Closed;
    // What happens while the help dialog is open.
    std::function<QCoro::Task<void>()> whileHelpOpen;
    // The links of the update dialogs shown when the browser could not open one.
    std::vector<std::string> updateLinksShown;
    int logoutConfirmations = 0;
    bool logoutAnswer = false;
    bool disclosureAnswer = false;
    bool held = false;
    int disclosuresShown = 0;
    std::deque<Completer<bool>> open;
    // The tariff page while it is open, and how often one was opened.
    std::optional<CheckoutRequest> checkout;
    int checkoutsShown = 0;
    // How often the permission reminder was shown, and what happens while it is open.
    int permissionReminders = 0;
    std::function<QCoro::Task<void>(PermissionCard&)> whilePermissionReminderOpen;
    // The WireGuard file picker: how often it was opened and the path it gives (none: closed).
    int wireGuardFilesAsked = 0;
    std::optional<QString> wireGuardFile;
};

} // namespace lumivane::test
