/*
 * Supplies the fixed screen texts that QML reads from the ScreenTexts singleton. Each getter hands
 * its literal to shown, which runs it through platformWords and turns the result into a QString.
 * Nothing is cached, so every read repeats the lookup.
 */
#include "ui/screen_texts.h"

#include "domain/platform_words.h"

namespace lumivane {
namespace {

// Every text reaches the screen in this system's words.
QString shown(const char* text) {
    // QString::fromStdString reads the bytes as UTF-8, so the Cyrillic literals arrive intact only
    // when the source is compiled as UTF-8.
    return QString::fromStdString(platformWords(text));
}

} // namespace

QString ScreenTexts::settings() const {
    return shown("Настройки");
}
QString ScreenTexts::vlessTab() const {
    // Words that stay the same in every language, such as this one and Kill switch, still go
    // through the platform-word table like the rest.
    return shown("VLESS");
}
QString ScreenTexts::wireGuardTab() const {
    return shown("WireGuard");
}
QString ScreenTexts::wireGuardPlaceholder() const {
    // The compiler joins the two adjacent literals, so platformWords receives the whole sentence
    // as one text, and any table entry must match all of it.
    return shown("Здесь появятся конфигурации WireGuard: из аккаунта Lumivane и добавленные "
                 "вручную.");
}
QString ScreenTexts::mySubscriptions() const {
    return shown("Мои подписки");
}
QString ScreenTexts::addSubscription() const {
    return shown("Добавить подписку");
}
QString ScreenTexts::emptyTitle() const {
    return shown("Ваш интернет — в одном приложении");
}
QString ScreenTexts::emptyText() const {
    return shown("Добавьте подписку любого VLESS-провайдера или получите доступ Lumivane.");
}
QString ScreenTexts::hide() const {
    return shown("Скрыть");
}
QString ScreenTexts::importLabel() const {
    return shown("HTTPS-подписка, VLESS или JSON");
}
QString ScreenTexts::importPlaceholder() const {
    return shown("Вставьте ссылку провайдера");
}
QString ScreenTexts::cancel() const {
    return shown("Отмена");
}
QString ScreenTexts::fromClipboard() const {
    return shown("Из буфера");
}
QString ScreenTexts::add() const {
    return shown("Добавить");
}
QString ScreenTexts::settingsTitle() const {
    return shown("Защита и аккаунт");
}
QString ScreenTexts::killSwitch() const {
    return shown("Kill switch");
}
QString ScreenTexts::directRequestsNote() const {
    // Joined into one literal before the lookup, as with wireGuardPlaceholder.
    return shown("Служебные запросы к Lumivane идут напрямую, вне туннеля. Сторонние сайты и "
                 "подписки это исключение не используют.");
}
QString ScreenTexts::privacyPolicy() const {
    return shown("Политика конфиденциальности");
}
QString ScreenTexts::website() const {
    return shown("Сайт Lumivane");
}
QString ScreenTexts::accessTitle() const {
    return shown("Доступ Lumivane");
}
QString ScreenTexts::refreshAccess() const {
    return shown("Обновить доступ");
}
QString ScreenTexts::useWireGuard() const {
    return shown("Перейти на WireGuard");
}
QString ScreenTexts::chooseTariff() const {
    return shown("Выбрать тариф");
}
QString ScreenTexts::ownServersKeepWorking() const {
    return shown("Свои серверы и другие подписки продолжают работать.");
}
QString ScreenTexts::scanTitle() const {
    return shown("QR-код подписки");
}
QString ScreenTexts::close() const {
    return shown("Закрыть");
}
QString ScreenTexts::noCameraTitle() const {
    return shown("Камера не найдена");
}
QString ScreenTexts::noCameraText() const {
    return shown("Подключите камеру или вставьте ссылку вручную.");
}
QString ScreenTexts::scanHint() const {
    return shown("Наведите камеру на QR-код");
}
QString ScreenTexts::outsideNetworkTitle() const {
    return shown("Проверьте внешнюю сеть");
}
QString ScreenTexts::understood() const {
    return shown("Понятно");
}
QString ScreenTexts::networkQuestion() const {
    return shown("Какая сеть сейчас используется?");
}
QString ScreenTexts::connectionHelpTitle() const {
    // Each getter matches a CONSTANT property in the header, so QML expects no change signal for
    // any of them.
    return shown("Помощь с подключением");
}

} // namespace lumivane
