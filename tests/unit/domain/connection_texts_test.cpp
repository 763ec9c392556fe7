/*
 * Checks the texts of the connection panel against a table. Each case builds a ConnectionView from
 * an optional reason, a VLESS state, an optional WireGuard state and the fixed subscription name
 * "Моя подписка". It then compares the title, the subtitle, the power-button label and whether
 * that button counts as transitional. A second test pins both kill switch footers.
 */
#include "domain/connection_texts.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(ConnectionTexts, PanelTitleSubtitleAndButton) {
    struct Case {
        std::optional<std::string> reason;
        std::string vless;
        std::optional<std::string> wireGuard;
        const char* title;
        const char* subtitle;
        const char* button;
        bool transitional;
    };
    // A reason outranks the state: dns_failure while connecting reads as a network check, and an
    // unknown reason while reconnecting leaves the subtitle empty. Only the connected case shows
    // the subscription name. A connected WireGuard with VLESS disconnected offers to switch, but a
    // WireGuard that is only connecting leaves the plain "not connected" texts.
    const Case cases[] = {
        {std::nullopt, "disconnected", std::nullopt, "Не подключено", "Выберите подписку и сервер",
         "Включить VLESS", false},
        {"dns_failure", "connecting", std::nullopt, "Проверяем сеть…",
         "Не удалось подтвердить доступ в интернет. Проверяем сеть и выбранный VPN.",
         "Отключить VLESS", true},
        {"no_network", "blocked", std::nullopt, "Ожидаем интернет…",
         "Нет внешнего интернета. Подключимся автоматически, когда сеть появится.",
         "Отключить VLESS", false},
        {"something_new", "reconnecting", std::nullopt, "Восстанавливаем VPN…", "",
         "Отключить VLESS", true},
        {std::nullopt, "blocked", std::nullopt, "Трафик заблокирован", "Выберите подписку и сервер",
         "Отключить VLESS", false},
        {std::nullopt, "connected", std::nullopt, "Подключено", "Моя подписка", "Отключить VLESS",
         false},
        {std::nullopt, "disconnecting", std::nullopt, "Отключаемся…", "Выберите подписку и сервер",
         "Включить VLESS", true},
        {std::nullopt, "disconnected", "connected", "WireGuard подключён",
         "Выберите сервер для переключения на VLESS", "Переключиться на VLESS", false},
        {std::nullopt, "unavailable", "connecting", "Не подключено", "Выберите подписку и сервер",
         "Включить VLESS", false},
    };
    for (const auto& c : cases) {
        const ConnectionView view{c.reason, c.vless, c.wireGuard, "Моя подписка"};
        // The trace omits the WireGuard state, so both cases traced as "disconnected / -" must be
        // told apart by their expected texts.
        SCOPED_TRACE(c.vless + " / " + c.reason.value_or("-"));
        EXPECT_EQ(panelTitle(view), c.title);
        EXPECT_EQ(panelSubtitle(view), c.subtitle);
        EXPECT_EQ(powerButtonLabel(view), c.button);
        // In this table only connecting, reconnecting and disconnecting are transitional; blocked
        // is not.
        EXPECT_EQ(powerButtonTransitional(view), c.transitional);
    }
}

TEST(ConnectionTexts, KillSwitchFooter) {
    EXPECT_EQ(killSwitchFooter(true), "Kill switch включён · API Lumivane доступен напрямую");
    EXPECT_EQ(killSwitchFooter(false), "Kill switch выключен");
}

} // namespace
} // namespace lumivane
