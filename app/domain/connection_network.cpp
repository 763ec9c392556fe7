/*
 * Maps a network reason reported with the tunnel state to a Russian status sentence. Paired
 * reasons share one sentence, and any other reason, the empty string included, gives nothing, so
 * callers can fall back to their own text.
 */
#include "connection_network.h"

namespace lumivane {

std::optional<std::string> connectionNetworkMessage(const std::string& reason) {
    if (reason == "no_network" || reason == "network_suspended")
        return "Нет внешнего интернета. Подключимся автоматически, когда сеть появится.";
    if (reason == "network_unverified" || reason == "dns_failure")
        return "Не удалось подтвердить доступ в интернет. Проверяем сеть и выбранный VPN.";
    if (reason == "tunnel_not_ready")
        return "VPN запущен, но передача данных ещё не подтверждена. Восстанавливаем соединение.";
    if (reason == "vpn_unreachable")
        return "Не удалось подключиться к выбранному VPN из этой сети. Пробуем снова "
               "автоматически.";
    if (reason == "control_service_unavailable")
        return "Сервис Lumivane временно недоступен. Сохранённая подписка остаётся доступна.";
    // Unknown reasons give no sentence.
    return std::nullopt;
}

} // namespace lumivane
