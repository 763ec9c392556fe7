/*
 * Picks the permission card's and dialog's texts from a PermissionView: kind chooses between the
 * configuration and the extension wording, and state chooses between enabled, required, checking
 * and a fallback for any other value.
 */
#include "domain/permission_texts.h"

namespace lumivane {

std::string permissionTitle(const PermissionView& view) {
    return view.kind == "configuration" ? "Конфигурация VPN WireGuard"
                                        : "Сетевое расширение WireGuard";
}

std::string permissionStatusLine(const PermissionView& view) {
    if (view.state == "enabled")
        return view.kind == "configuration" ? "Разрешение на конфигурацию VPN получено"
                                            : "Включено в macOS";
    if (view.state == "required")
        return "Требуется разрешение macOS";
    if (view.state == "checking")
        return "Проверяем разрешение…";
    // Any other state, including the "unknown" that readPermissionStatus sets, shows the
    // could-not-check line.
    return "Не удалось проверить разрешение";
}

std::string permissionGuidance(const PermissionView& view) {
    if (view.state == "enabled")
        return "Всё готово. Выберите сервер и подключитесь.";
    if (view.kind == "configuration")
        return "Подтвердите добавление VPN в окне macOS.";
    // For the extension kind the instruction names settingsLabel, which is "Сетевые расширения"
    // unless the host sent another.
    return "Разрешите Lumivane в разделе «" + view.settingsLabel +
           "». macOS может запросить пароль или Touch ID.";
}

std::string permissionButtonLabel(const PermissionView& view) {
    // requesting comes before settingsMode, so while a request is pending the waiting label shows
    // in either mode.
    if (view.requesting)
        return "Ожидаем macOS…";
    if (view.settingsMode)
        return "Открыть настройки macOS";
    return "Разрешить WireGuard";
}

bool permissionButtonEnabled(const PermissionView& view) {
    // The button is off while a request runs and while the state is still "checking".
    return !view.requesting && view.state != "checking";
}

std::string permissionDialogTitle(bool ready) {
    return ready ? "WireGuard готов" : "Разрешите WireGuard";
}

std::string permissionDialogButton(bool ready) {
    return ready ? "Готово" : "Позже";
}

} // namespace lumivane
