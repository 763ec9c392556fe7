/*
 * Builds the connection panel's title and subtitle, the power button's label and progress flag,
 * and the kill-switch footer from a ConnectionView. A network reason is checked first, then the
 * VLESS tunnel's state, and WireGuard only when VLESS settled nothing. Each state string is turned
 * into a TunnelState through vpn_channel::tunnelStateNamed before it is compared.
 */
#include "connection_texts.h"

#include "connection_network.h"

#include "common/vpn_channel.h"

namespace lumivane {
namespace {

using vpn_channel::TunnelState;

TunnelState vlessState(const ConnectionView& view) {
    return vpn_channel::tunnelStateNamed(view.vlessState);
}

bool wireGuardConnected(const ConnectionView& view) {
    // An absent WireGuard state counts as not connected.
    return view.wireGuardState &&
           vpn_channel::tunnelStateNamed(*view.wireGuardState) == TunnelState::Connected;
}

} // namespace

std::string panelTitle(const ConnectionView& view) {
    const std::string reason = view.networkReason.value_or("");
    // Only these four reasons override the title; others, such as "vpn_unreachable", fall through
    // to the tunnel state.
    if (reason == "no_network" || reason == "network_suspended")
        return "Ожидаем интернет…";
    if (reason == "network_unverified" || reason == "dns_failure")
        return "Проверяем сеть…";
    switch (vlessState(view)) {
    case TunnelState::Connected:
        return "Подключено";
    case TunnelState::Connecting:
        return "Подключаемся…";
    case TunnelState::Reconnecting:
        return "Восстанавливаем VPN…";
    case TunnelState::Disconnecting:
        return "Отключаемся…";
    case TunnelState::Blocked:
        return "Трафик заблокирован";
    // Idle or unrecognised VLESS states leave the title to the WireGuard check below.
    case TunnelState::Disconnected:
    case TunnelState::Unavailable:
    case TunnelState::Other:
        break;
    }
    if (wireGuardConnected(view))
        return "WireGuard подключён";
    return "Не подключено";
}

std::string panelSubtitle(const ConnectionView& view) {
    // Any reason that is set, even one with no sentence, takes over the subtitle; an unknown
    // reason then shows an empty subtitle rather than the subscription name.
    if (view.networkReason)
        return connectionNetworkMessage(*view.networkReason).value_or("");
    if (vlessState(view) == TunnelState::Connected)
        return view.subscriptionName.value_or("");
    if (wireGuardConnected(view))
        return "Выберите сервер для переключения на VLESS";
    return "Выберите подписку и сервер";
}

std::string powerButtonLabel(const ConnectionView& view) {
    // Checked before WireGuard, so a VLESS tunnel that wants a connection is offered for switching
    // off even while WireGuard is up.
    if (vpn_channel::wantsConnection(vlessState(view)))
        return "Отключить VLESS";
    if (wireGuardConnected(view))
        return "Переключиться на VLESS";
    return "Включить VLESS";
}

// Blocked is not counted as changing state, so a blocked tunnel shows no progress.
bool powerButtonTransitional(const ConnectionView& view) {
    const TunnelState state = vlessState(view);
    return state == TunnelState::Connecting || state == TunnelState::Reconnecting ||
           state == TunnelState::Disconnecting;
}

std::string killSwitchFooter(bool killSwitch) {
    return killSwitch ? "Kill switch включён · API Lumivane доступен напрямую"
                      : "Kill switch выключен";
}

} // namespace lumivane
