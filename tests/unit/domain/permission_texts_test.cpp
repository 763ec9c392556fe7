/*
 * Checks the WireGuard permission card: status line, guidance, button label and whether the button
 * is enabled, for each state and kind. Each text is also passed through platformWords, which must
 * turn the macOS wording into this system's words. The card and dialog titles are checked at the
 * end.
 */
#include "domain/permission_texts.h"
#include "domain/platform_words.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// The view is written as an aggregate of state, kind, settingsLabel and two flags. With the fourth
// member true the button waits for the system and is off. With the fifth member true it offers to
// open settings. "checking" also turns the button off.
TEST(PermissionTexts, CardLinesForEachStateInBothSystemsWords) {
    struct Case {
        PermissionView view;
        const char* status;
        const char* guidance;
        const char* button;
        bool enabled;
        // The same card on this system.
        const char* statusHere;
        const char* guidanceHere;
        const char* buttonHere;
    };
    // The guidance shown for an extension that is not yet enabled; the other system's version
    // differs in more than the system's name.
    const char* instruction = "Разрешите Lumivane в разделе «Сетевые расширения». macOS может "
                              "запросить пароль или Touch ID.";
    const char* instructionHere = "Разрешите Lumivane в разделе «Сетевые расширения». Система "
                                  "может запросить пароль администратора.";
    const Case cases[] = {
        {{"checking"},
         "Проверяем разрешение…",
         instruction,
         "Разрешить WireGuard",
         false,
         "Проверяем разрешение…",
         instructionHere,
         "Разрешить WireGuard"},
        {{"required"},
         "Требуется разрешение macOS",
         instruction,
         "Разрешить WireGuard",
         true,
         "Требуется разрешение системы",
         instructionHere,
         "Разрешить WireGuard"},
        {{"required", "extension", "Сетевые расширения", true},
         "Требуется разрешение macOS",
         instruction,
         "Ожидаем macOS…",
         false,
         "Требуется разрешение системы",
         instructionHere,
         "Ожидаем систему…"},
        {{"required", "extension", "Сетевые расширения", false, true},
         "Требуется разрешение macOS",
         instruction,
         "Открыть настройки macOS",
         true,
         "Требуется разрешение системы",
         instructionHere,
         "Открыть настройки системы"},
        {{"enabled"},
         "Включено в macOS",
         "Всё готово. Выберите сервер и подключитесь.",
         "Разрешить WireGuard",
         true,
         "Включено в системе",
         "Всё готово. Выберите сервер и подключитесь.",
         "Разрешить WireGuard"},
        {{"enabled", "configuration"},
         "Разрешение на конфигурацию VPN получено",
         "Всё готово. Выберите сервер и подключитесь.",
         "Разрешить WireGuard",
         true,
         "Разрешение на конфигурацию VPN получено",
         "Всё готово. Выберите сервер и подключитесь.",
         "Разрешить WireGuard"},
        {{"required", "configuration"},
         "Требуется разрешение macOS",
         "Подтвердите добавление VPN в окне macOS.",
         "Разрешить WireGuard",
         true,
         "Требуется разрешение системы",
         "Подтвердите добавление VPN в окне системы.",
         "Разрешить WireGuard"},
        {{"unknown"},
         "Не удалось проверить разрешение",
         instruction,
         "Разрешить WireGuard",
         true,
         "Не удалось проверить разрешение",
         instructionHere,
         "Разрешить WireGuard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view.state + "/" + c.view.kind);
        EXPECT_EQ(permissionStatusLine(c.view), c.status);
        EXPECT_EQ(permissionGuidance(c.view), c.guidance);
        EXPECT_EQ(permissionButtonLabel(c.view), c.button);
        EXPECT_EQ(permissionButtonEnabled(c.view), c.enabled);
        // The same three texts rewritten for this system; the enabled flag and titles need no
        // rewording.
        EXPECT_EQ(platformWords(permissionStatusLine(c.view)), c.statusHere);
        EXPECT_EQ(platformWords(permissionGuidance(c.view)), c.guidanceHere);
        EXPECT_EQ(platformWords(permissionButtonLabel(c.view)), c.buttonHere);
    }
    // The kind alone picks the title, and an empty view falls back to the extension title.
    EXPECT_EQ(permissionTitle({"required", "configuration"}), "Конфигурация VPN WireGuard");
    EXPECT_EQ(permissionTitle({}), "Сетевое расширение WireGuard");
    // The dialog's title and button depend only on whether WireGuard is ready.
    EXPECT_EQ(permissionDialogTitle(true), "WireGuard готов");
    EXPECT_EQ(permissionDialogTitle(false), "Разрешите WireGuard");
    EXPECT_EQ(permissionDialogButton(true), "Готово");
    EXPECT_EQ(permissionDialogButton(false), "Позже");
}

} // namespace
} // namespace lumivane
