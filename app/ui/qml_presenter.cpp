/*
 * Holds every dialog and page the QML layer shows, and turns each into an awaitable answer. Simple
 * prompts each keep an optional Completer. The show method creates the Completer and emits the
 * matching change signal; the answer method resets it, emits again and only then completes it.
 * Pages with their own view models are created with the presenter as parent and exposed through a
 * pointer. When their result or close arrives, the pointer is cleared and the page is deleted
 * later; a QPointer guards against the presenter being gone by then.
 */
#include "ui/qml_presenter.h"

#include "common/build_settings.h"
#include "domain/platform_words.h"
#include "ui/scanner_module.h"

#include <QPointer>

namespace lumivane {

QmlPresenter::QmlPresenter(QString privacyUrl, QObject* parent, UrlOpener opener)
    : QObject(parent), privacyUrl_(std::move(privacyUrl)), opener_(std::move(opener)) {}

QCoro::Task<bool> QmlPresenter::showDataDisclosure() {
    // A second request while the dialog is open waits for the same answer.
    if (!pendingDisclosure_) {
        pendingDisclosure_.emplace();
        Q_EMIT disclosureChanged();
    }
    // The Completer is copied before awaiting, because answerDisclosure resets the optional while
    // this caller is still waiting.
    const Completer<bool> answer = *pendingDisclosure_;
    co_return co_await answer;
}

void QmlPresenter::answerDisclosure(bool accepted) {
    if (!pendingDisclosure_)
        return;
    // The pending state is reset and signalled before completing, so code resuming from the answer
    // already sees no dialog pending and may open a new one.
    Completer<bool> answer = *pendingDisclosure_;
    pendingDisclosure_.reset();
    Q_EMIT disclosureChanged();
    answer.complete(accepted);
}

QCoro::Task<bool> QmlPresenter::showLogin(LoginRequest request) {
    // The presenter may be destroyed while the page is open; `self` tells the code after the await
    // whether it still exists.
    QPointer<QmlPresenter> self(this);
    // One page at a time: a second sign-in while one is open waits for that one.
    if (loginPage_) {
        // A caller arriving while a page is open shares that page's result, so both get the same
        // sign-in outcome.
        auto open = loginPage_->result();
        co_return co_await std::move(open);
    }
    // The page is parented to the presenter, so the page is freed with it even if never answered.
    auto* page = new LoginViewModel(std::move(request), this);
    loginPage_ = page;
    Q_EMIT loginChanged();
    // The QR view asks for its code as soon as it is shown.
    if (page->tvMode())
        page->startTv();
    auto waiting = page->result();
    const bool signedIn = co_await std::move(waiting);
    // Only the page this call opened is cleared. deleteLater defers the deletion until control
    // returns to the event loop.
    if (self && loginPage_ == page) {
        loginPage_ = nullptr;
        Q_EMIT loginChanged();
        page->deleteLater();
    }
    co_return signedIn;
}

QCoro::Task<bool> QmlPresenter::showSubscriptionFailure(bool signedIn) {
    if (!pendingFailure_) {
        // The signed-in flag is taken only from the first request. A second request while the
        // dialog is open keeps the first request's wording and shares its answer.
        failureSignedIn_ = signedIn;
        pendingFailure_.emplace();
        Q_EMIT failureChanged();
    }
    const Completer<bool> answer = *pendingFailure_;
    co_return co_await answer;
}

void QmlPresenter::answerFailure(bool act) {
    if (!pendingFailure_)
        return;
    Completer<bool> answer = *pendingFailure_;
    pendingFailure_.reset();
    Q_EMIT failureChanged();
    answer.complete(act);
}

QCoro::Task<void> QmlPresenter::showDevices(DevicesRequest request) {
    QPointer<QmlPresenter> self(this);
    // A second request waits for the open dialog to close rather than opening another.
    if (devicesDialog_) {
        auto open = devicesDialog_->closed();
        co_await std::move(open);
        co_return;
    }
    auto* dialog = new DevicesViewModel(std::move(request), this);
    devicesDialog_ = dialog;
    Q_EMIT devicesChanged();
    auto waiting = dialog->closed();
    co_await std::move(waiting);
    if (self && devicesDialog_ == dialog) {
        devicesDialog_ = nullptr;
        Q_EMIT devicesChanged();
        dialog->deleteLater();
    }
}

QCoro::Task<void> QmlPresenter::showPermissionReminder(PermissionCard& card) {
    QPointer<QmlPresenter> self(this);
    // One reminder at a time: a second one waits for the first to close.
    if (permissionReminder_) {
        auto open = permissionReminder_->closed();
        co_await std::move(open);
        co_return;
    }
    auto* dialog = new PermissionCardViewModel(card, this);
    permissionReminder_ = dialog;
    Q_EMIT permissionReminderChanged();
    auto waiting = dialog->closed();
    co_await std::move(waiting);
    if (self && permissionReminder_ == dialog) {
        permissionReminder_ = nullptr;
        Q_EMIT permissionReminderChanged();
        dialog->deleteLater();
    }
}

QCoro::Task<bool> QmlPresenter::confirmDeletion() {
    if (!pendingDeletion_) {
        pendingDeletion_.emplace();
        Q_EMIT deletionChanged();
    }
    const Completer<bool> answer = *pendingDeletion_;
    co_return co_await answer;
}

void QmlPresenter::answerDeletion(bool request) {
    if (!pendingDeletion_)
        return;
    Completer<bool> answer = *pendingDeletion_;
    pendingDeletion_.reset();
    Q_EMIT deletionChanged();
    answer.complete(request);
}

QString QmlPresenter::deletionTitle() const {
    return QStringLiteral("Удалить аккаунт Lumivane?");
}

QString QmlPresenter::deletionText() const {
    // The text is passed through platformWords, like the permission card's texts.
    return QString::fromStdString(platformWords(
        "Запрос касается аккаунта Lumivane и связанных персональных данных на всех устройствах. "
        "Сначала отправим код на email аккаунта. Запрос удаления создаётся только после ввода "
        "кода. Затем вы выйдете из аккаунта. Срок удаления будет показан в подтверждении. "
        "Платёжные документы могут сохраняться в объёме, обязательном по закону. Сторонние "
        "подписки у их провайдеров не отменяются. Подписку Apple отмените в разделе «Подписка "
        "Apple» → «Управлять подпиской Apple»."));
}

QString QmlPresenter::deletionButton() const {
    return QStringLiteral("Запросить удаление");
}

QCoro::Task<std::optional<Json>> QmlPresenter::showDeletionCode(DeletionCodeRequest request) {
    QPointer<QmlPresenter> self(this);
    // Unlike the other pages, a second deletion-code request does not wait: it answers nullopt at
    // once.
    if (deletionCode_)
        co_return std::nullopt;
    auto* dialog = new DeletionCodeViewModel(std::move(request), this);
    deletionCode_ = dialog;
    // The code dialog reuses the deletion confirmation's change signal.
    Q_EMIT deletionChanged();
    auto waiting = dialog->result();
    const std::optional<Json> answer = co_await std::move(waiting);
    if (self && deletionCode_ == dialog) {
        deletionCode_ = nullptr;
        Q_EMIT deletionChanged();
        dialog->deleteLater();
    }
    co_return answer;
}

QCoro::Task<bool> QmlPresenter::confirmLogout() {
    if (!pendingLogout_) {
        pendingLogout_.emplace();
        Q_EMIT logoutChanged();
    }
    const Completer<bool> answer = *pendingLogout_;
    co_return co_await answer;
}

void QmlPresenter::answerLogout(bool leave) {
    if (!pendingLogout_)
        return;
    Completer<bool> answer = *pendingLogout_;
    pendingLogout_.reset();
    Q_EMIT logoutChanged();
    answer.complete(leave);
}

QString QmlPresenter::logoutTitle() const {
    return QStringLiteral("Выйти из Lumivane?");
}

QString QmlPresenter::logoutText() const {
    return QStringLiteral("VPN будет отключён, а подписка аккаунта удалена только с этого "
                          "устройства. Другие добавленные подписки останутся. Аккаунт и "
                          "оплаченный тариф сохранятся; вернуться можно по email.");
}

QString QmlPresenter::logoutCancelButton() const {
    return QStringLiteral("Отмена");
}

QString QmlPresenter::logoutButton() const {
    return QStringLiteral("Выйти и убрать подписку");
}

QString QmlPresenter::failureTitle() const {
    return QStringLiteral("Подписка не работает");
}

// The text follows failureSignedIn_, which the first open request set.
QString QmlPresenter::failureText() const {
    return failureSignedIn_
               ? QStringLiteral("Проверьте доступ Lumivane и получите помощь с выбором сервера. "
                                "Причина сбоя сторонней подписки пока неизвестна. Ваша текущая "
                                "подписка останется сохранена.")
               : QStringLiteral("Войдите по email, чтобы получить доступ Lumivane. Ваша текущая "
                                "подписка останется сохранена.");
}

QString QmlPresenter::failureStayButton() const {
    return QStringLiteral("Остаться");
}

QString QmlPresenter::failureActButton() const {
    // The button words follow the same flag as failureText, so the two always match.
    return failureSignedIn_ ? QStringLiteral("Проверить доступ и сеть")
                            : QStringLiteral("Войти по email");
}

void QmlPresenter::openPrivacyPage() {
    const QUrl url(privacyUrl_);
    // When the opener fails, nothing opens and openFailed carries the sentence to show.
    if (!opener_(url))
        Q_EMIT openFailed(openFailedText(url));
}

QString QmlPresenter::disclosureTitle() const {
    return QStringLiteral("Как Lumivane использует данные");
}

// The paragraphs are returned in the order the disclosure shows them.
QStringList QmlPresenter::disclosureParagraphs() const {
    return {
        QStringLiteral("VPN направляет сетевой трафик устройства через выбранный вами сервер. Этот "
                       "сервер обрабатывает IP-адрес подключения и передаваемый трафик, чтобы "
                       "установить соединение."),
        QStringLiteral("При входе в аккаунт Lumivane сервис обрабатывает email, сведения об "
                       "устройствах, объём трафика и срок доступа для авторизации, учёта тарифа и "
                       "уведомлений о доступе."),
        QStringLiteral("Если вы добавляете стороннюю подписку, её провайдер обрабатывает "
                       "подключение по своим правилам. Подписки сохраняются на устройстве. Для их "
                       "использования вход в аккаунт Lumivane не нужен."),
        QStringLiteral("Служебные запросы к Lumivane идут напрямую, вне VPN, чтобы проверка "
                       "доступа работала при обрыве туннеля. Камера используется только при "
                       "сканировании QR-кода."),
    };
}

QString QmlPresenter::privacyButton() const {
    return QStringLiteral("Политика конфиденциальности");
}
QString QmlPresenter::declineButton() const {
    return QStringLiteral("Не сейчас");
}
QString QmlPresenter::acceptButton() const {
    return QStringLiteral("Разрешить и продолжить");
}

QCoro::Task<void> QmlPresenter::showOutsideNetwork(std::string message) {
    // The outside-network notice, the network choice and the connection help share one slot. While
    // any of them is open, another request returns at once without showing.
    if (pendingOutside_ || pendingNetwork_ || pendingHelp_)
        co_return;
    // The text is stored before the signal, so the notice reads the new message when it opens.
    outsideText_ = QString::fromStdString(message);
    pendingOutside_.emplace();
    Q_EMIT helpChanged();
    const Completer<void> closed = *pendingOutside_;
    co_await closed;
}

void QmlPresenter::closeOutsideNetwork() {
    if (!pendingOutside_)
        return;
    Completer<void> closed = *pendingOutside_;
    pendingOutside_.reset();
    Q_EMIT helpChanged();
    closed.complete();
}

QStringList QmlPresenter::networkChoices() const {
    QStringList labels;
    // Labels follow the order of helpNetworks, so the index answerNetwork receives maps back to
    // the same entry. Each label is decoded as UTF-8.
    for (const HelpNetwork network : helpNetworks)
        labels.append(QString::fromUtf8(helpNetworkLabel(network).data(),
                                        static_cast<qsizetype>(helpNetworkLabel(network).size())));
    return labels;
}

QCoro::Task<std::optional<HelpNetwork>> QmlPresenter::askHelpNetwork() {
    // Returns nullopt without asking while another help dialog holds the slot.
    if (pendingOutside_ || pendingNetwork_ || pendingHelp_)
        co_return std::nullopt;
    pendingNetwork_.emplace();
    Q_EMIT helpChanged();
    const Completer<std::optional<HelpNetwork>> answer = *pendingNetwork_;
    co_return co_await answer;
}

void QmlPresenter::answerNetwork(int index) {
    if (!pendingNetwork_)
        return;
    Completer<std::optional<HelpNetwork>> answer = *pendingNetwork_;
    pendingNetwork_.reset();
    Q_EMIT helpChanged();
    // Any index outside the list, for example -1, answers nullopt.
    if (index >= 0 && index < static_cast<int>(helpNetworks.size()))
        answer.complete(helpNetworks[static_cast<std::size_t>(index)]);
    else
        answer.complete(std::nullopt);
}

QCoro::Task<ConnectionHelpAnswer> QmlPresenter::showConnectionHelp(ConnectionHelpDialog dialog) {
    if (pendingOutside_ || pendingNetwork_ || pendingHelp_)
        co_return ConnectionHelpAnswer::Closed;
    helpText_ = QString::fromStdString(dialog.text);
    // A given connect label takes priority over the plans offer. With neither, the action label is
    // empty and acting answers Closed.
    if (dialog.connectLabel) {
        helpAction_ = QString::fromStdString(*dialog.connectLabel);
        helpActionAnswer_ = ConnectionHelpAnswer::Connect;
    } else if (dialog.offerPlans) {
        helpAction_ = QStringLiteral("Посмотреть тарифы Lumivane");
        helpActionAnswer_ = ConnectionHelpAnswer::Plans;
    } else {
        helpAction_.clear();
        helpActionAnswer_ = ConnectionHelpAnswer::Closed;
    }
    pendingHelp_.emplace();
    Q_EMIT helpChanged();
    const Completer<ConnectionHelpAnswer> answer = *pendingHelp_;
    co_return co_await answer;
}

void QmlPresenter::answerHelp(bool act) {
    if (!pendingHelp_)
        return;
    Completer<ConnectionHelpAnswer> answer = *pendingHelp_;
    pendingHelp_.reset();
    Q_EMIT helpChanged();
    // Acting gives the answer chosen when the dialog was opened; dismissing always gives Closed.
    answer.complete(act ? helpActionAnswer_ : ConnectionHelpAnswer::Closed);
}

void QmlPresenter::showCheckout(CheckoutRequest request) {
    // Only one checkout page exists at a time. An open page, tariff or store, is closed before the
    // new one is made.
    if (tariffPage_ || storePage_)
        closeCheckout();
    if (request.store) {
        showStoreCheckout(*request.store);
        return;
    }
    auto* page = new TariffPageModel(std::move(request), webHost_, this);
    // The page's closed signal closes the checkout only while this page is still current, so a
    // late signal from a replaced page does nothing.
    connect(page, &TariffPageModel::closed, this, [this, page] {
        if (tariffPage_ == page)
            closeCheckout();
    });
    tariffPage_ = page;
    Q_EMIT checkoutChanged();
}

bool QmlPresenter::checkoutOnTop() const {
    // The checkout counts as on top only when no other page, dialog or pending prompt is open.
    return (tariffPage_ || storePage_) && !loginPage_ && !devicesDialog_ && !deletionCode_ &&
           !pendingDisclosure_ && !pendingFailure_ && !pendingLogout_ && !pendingDeletion_ &&
           !pendingOutside_ && !pendingNetwork_ && !pendingHelp_;
}

void QmlPresenter::closeCheckout() {
    if (!tariffPage_ && !storePage_)
        return;
    // At most one of the two pointers is set, because showCheckout closes any open page before
    // making a new one.
    QObject* page = tariffPage_ ? static_cast<QObject*>(tariffPage_) : storePage_;
    tariffPage_ = nullptr;
    storePage_ = nullptr;
    // The pointers are cleared and the change is signalled before the page is scheduled for
    // deletion.
    Q_EMIT checkoutChanged();
    page->deleteLater();
}

QCoro::Task<std::optional<QString>> QmlPresenter::chooseWireGuardFile() {
    // A second request while the picker is open waits for the same answer.
    if (!pendingWireGuardFile_) {
        pendingWireGuardFile_.emplace();
        Q_EMIT wireGuardFileChanged();
    }
    const Completer<std::optional<QString>> answer = *pendingWireGuardFile_;
    co_return co_await answer;
}

void QmlPresenter::answerWireGuardFile(const QUrl& file) {
    if (!pendingWireGuardFile_)
        return;
    Completer<std::optional<QString>> answer = *pendingWireGuardFile_;
    pendingWireGuardFile_.reset();
    Q_EMIT wireGuardFileChanged();
    // Only local files count. A remote URL or an empty selection answers nullopt, the same as
    // cancelling.
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    answer.complete(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

void QmlPresenter::showStoreCheckout(AppleSubscriptions& store) {
    // The subscription and licence links come from build settings; the privacy link is the one
    // this presenter was given.
    StorePageLinks links{QString::fromUtf8(build_settings::storeSubscriptionsUrl),
                         QString::fromUtf8(build_settings::storeLicenceUrl), privacyUrl_};
    auto* page = new StorePageModel(store, std::move(links), opener_, this);
    connect(page, &StorePageModel::closed, this, [this, page] {
        if (storePage_ == page)
            closeCheckout();
    });
    // Open failures on the store page are relayed through the presenter's own openFailed signal.
    connect(page, &StorePageModel::openFailed, this, &QmlPresenter::openFailed);
    storePage_ = page;
    Q_EMIT checkoutChanged();
}

bool QmlPresenter::loadScanner() {
    // Passes on loadScannerModule's result.
    return loadScannerModule();
}

} // namespace lumivane
