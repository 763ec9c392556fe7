/*
 * Checks that platformWords rewrites texts naming macOS, a Mac or Apple into words for this
 * system, and leaves everything else untouched.
 */
#include "domain/platform_words.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// Whole phrases are rewritten, not single words. "в системных настройках macOS" becomes "в
// настройках системы", "macOS не удалось" becomes "Системе не удалось", and "Mac" takes the case
// its sentence needs. Words that merely contain a name, such as Macau or MacBook-Pro, stay as
// written, and an empty text stays empty.
TEST(PlatformWords, NamesOfTheOtherSystemBecomeThisSystemsWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"Системный VPN Lumivane. При первом подключении разрешите добавление VPN-конфигурации в "
         "macOS.",
         "Системный VPN Lumivane. При первом подключении разрешите добавление VPN-конфигурации в "
         "системе."},
        {"Разрешите сетевое расширение Lumivane в системных настройках macOS и подключитесь снова.",
         "Разрешите сетевое расширение Lumivane в настройках системы и подключитесь снова."},
        {"Разрешите сетевое расширение Lumivane в настройках macOS.",
         "Разрешите сетевое расширение Lumivane в настройках системы."},
        {"Установите актуальную версию Lumivane: расширение на этом Mac новее приложения.",
         "Установите актуальную версию Lumivane: расширение на этом компьютере новее приложения."},
        {"Перезагрузите Mac, чтобы завершить установку расширения Lumivane.",
         "Перезагрузите компьютер, чтобы завершить установку расширения Lumivane."},
        {"macOS не удалось установить VPN-расширение Lumivane (код 4).",
         "Системе не удалось установить VPN-расширение Lumivane (код 4)."},
        {"Lumivane и уведомления Apple остаются доступны.",
         "Lumivane и push-уведомления остаются доступны."},
        // Everything else stays as written, also words that merely contain a name.
        {"Сервер Macau и MacBook-Pro", "Сервер Macau и MacBook-Pro"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(platformWords(text), expected) << text;
}

} // namespace
} // namespace lumivane
