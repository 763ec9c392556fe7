#include "connection_texts.h"

#include "connection_network.h"

namespace lumivane {
namespace {

bool wantsConnection(const std::string& state) {
    return state == "connected" || state == "connecting" || state == "reconnecting" ||
           state == "blocked";
}

bool wireGuardConnected(const ConnectionView& view) {
    return view.wireGuardState == "connected";
}

} // namespace

std::string panelTitle(const ConnectionView& view) {
    const std::string reason = view.networkReason.value_or("");
    if (reason == "no_network" || reason == "network_suspended")
        return "Ожидаем интернет…";
    if (reason == "network_unverified" || reason == "dns_failure")
        return "Проверяем сеть…";
    const std::string& state = view.vlessState;
    if (state == "connected")
        return "Подключено";
    if (state == "connecting")
        return "Подключаемся…";
    if (state == "reconnecting")
        return "Восстанавливаем VPN…";
    if (state == "disconnecting")
        return "Отключаемся…";
    if (state == "blocked")
        return "Трафик заблокирован";
    if (wireGuardConnected(view))
        return "WireGuard подключён";
    return "Не подключено";
}

std::string panelSubtitle(const ConnectionView& view) {
    if (view.networkReason)
        return connectionNetworkMessage(*view.networkReason).value_or("");
    if (view.vlessState == "connected")
        return view.subscriptionName.value_or("");
    if (wireGuardConnected(view))
        return "Выберите сервер для переключения на VLESS";
    return "Выберите подписку и сервер";
}

std::string powerButtonLabel(const ConnectionView& view) {
    if (wantsConnection(view.vlessState))
        return "Отключить VLESS";
    if (wireGuardConnected(view))
        return "Переключиться на VLESS";
    return "Включить VLESS";
}

bool powerButtonTransitional(const ConnectionView& view) {
    return view.vlessState == "connecting" || view.vlessState == "reconnecting" ||
           view.vlessState == "disconnecting";
}

std::string killSwitchFooter(bool killSwitch) {
    return killSwitch ? "Kill switch включён · API Lumivane доступен напрямую"
                      : "Kill switch выключен";
}

} // namespace lumivane
