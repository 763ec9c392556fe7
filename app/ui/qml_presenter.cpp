#include "ui/qml_presenter.h"

namespace lumivane {

QmlPresenter::QmlPresenter(QString privacyUrl, QObject* parent, UrlOpener opener)
    : QObject(parent), privacyUrl_(std::move(privacyUrl)), opener_(std::move(opener)) {}

QCoro::Task<bool> QmlPresenter::showDataDisclosure() {
    // A second request while the dialog is open waits for the same answer.
    if (!pendingDisclosure_) {
        pendingDisclosure_.emplace();
        Q_EMIT disclosureChanged();
    }
    const Completer<bool> answer = *pendingDisclosure_;
    co_return co_await answer;
}

void QmlPresenter::answerDisclosure(bool accepted) {
    if (!pendingDisclosure_)
        return;
    Completer<bool> answer = *pendingDisclosure_;
    pendingDisclosure_.reset();
    Q_EMIT disclosureChanged();
    answer.complete(accepted);
}

void QmlPresenter::openPrivacyPage() {
    const QUrl url(privacyUrl_);
    if (!opener_(url))
        Q_EMIT openFailed(openFailedText(url));
}

QString QmlPresenter::disclosureTitle() const {
    return QStringLiteral("Как Lumivane использует данные");
}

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

} // namespace lumivane
