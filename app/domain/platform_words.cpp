/*
 * Rewrites platform-specific phrases in one pass from left to right: at each position the table
 * entries are tried in order, and the first match is written out as its replacement and skipped
 * over. Where nothing matches, one byte is copied as it is. Text between matches is never changed.
 */
#include "domain/platform_words.h"

#include <array>
#include <utility>

namespace lumivane {
namespace {

// Longest first where one entry contains another; each entry is tried at every position in
// this order, and replaced text is never looked at again.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> table{{
    {"в системных настройках macOS", "в настройках системы"},
    {"в открывшихся настройках macOS", "в открывшемся окне системы"},
    {"в настройках macOS", "в настройках системы"},
    {"Системные настройки", "Настройки системы"},
    {"macOS не удалось", "Системе не удалось"},
    {"macOS не разрешила", "Система не разрешила"},
    {"уведомления Apple", "push-уведомления"},
    {"macOS может запросить пароль или Touch ID", "Система может запросить пароль администратора"},
    {"Lumivane macos", "Lumivane linux"},
    {"на этом Mac", "на этом компьютере"},
    {"Перезагрузите Mac", "Перезагрузите компьютер"},
    {"в macOS", "в системе"},
    {"Требуется разрешение macOS", "Требуется разрешение системы"},
    {"Ожидаем macOS…", "Ожидаем систему…"},
    {"Открыть настройки macOS", "Открыть настройки системы"},
    {"в окне macOS", "в окне системы"},
    {"Touch ID", "пароль системы"},
}};

} // namespace

std::string platformWords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        bool replaced = false;
        for (const auto& [from, to] : table) {
            // The comparison is byte by byte, so the UTF-8 Cyrillic entries match like ASCII ones;
            // near the end, substr gives fewer bytes than the entry and so cannot match.
            if (text.substr(at, from.size()) == from) {
                out += to;
                // Moving past the matched source means a replacement's own words, such as
                // "системы", are never scanned again.
                at += from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[at++];
    }
    return out;
}

} // namespace lumivane
