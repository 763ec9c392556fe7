/*
 * Builds the advice shown when the account's access checks out but connecting still fails.
 * ConnectionHelp::forNetwork takes the server the service recommends for the chosen network and
 * looks for it among the account's servers by a normalised name. It also reads whether the
 * capabilities explicitly exclude that server. message then turns these three findings into one
 * explanation, choosing between support, the site's tariffs and generic advice. The Wi-Fi or
 * unknown choice has no recommended server and gets only generic advice.
 */
#include "connection_help.h"

#include "connection_network.h"

#include <QString>

namespace lumivane {
namespace {

struct HelpNetworkRow {
    const char* label;
    // The service names its servers for restricted mobile networks after these.
    const char* recommendedServer;
    const char* capabilityKey;
};

// Any value outside the enum also falls to the Wi-Fi row, whose null server and key mean no
// recommendation.
HelpNetworkRow helpNetworkRow(HelpNetwork network) {
    switch (network) {
    case HelpNetwork::MegafonYota:
        return {"Мобильный интернет: Мегафон / Yota", "БС Мегафон Yota", "bs_megafon_yota"};
    case HelpNetwork::OtherMobile:
        return {"Мобильный интернет: другой оператор", "БС полный", "bs_full"};
    case HelpNetwork::WifiOrUnknown:
        break;
    }
    return {"Wi-Fi или не знаю", nullptr, nullptr};
}

// Server names are typed by hand on the service's side: case, punctuation and spacing vary.
std::string helpServerNameKey(const std::string& name) {
    // Only lower-case Cyrillic а–я, ё, Latin letters and digits are kept; each run of other
    // characters becomes one space, and none is added at the start or end. Example: "  БС-Полный!!
    // " gives "бс полный".
    const QString lower = QString::fromStdString(name).toLower();
    QString key;
    bool gap = false;
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'а' && u <= u'я') || u == u'ё' || (u >= u'a' && u <= u'z') ||
                          (u >= u'0' && u <= u'9');
        if (!kept) {
            gap = true;
            continue;
        }
        if (gap && !key.isEmpty())
            key += QLatin1Char(' ');
        gap = false;
        key += c;
    }
    return key.toStdString();
}

} // namespace

std::string_view helpNetworkLabel(HelpNetwork network) {
    return helpNetworkRow(network).label;
}

// Only these four reasons concern the device's own network and get its text; any other reason
// gives nothing.
std::optional<std::string> outsideNetworkMessage(const std::string& reason) {
    if (reason == "no_network" || reason == "network_suspended" || reason == "network_unverified" ||
        reason == "dns_failure")
        return connectionNetworkMessage(reason);
    return std::nullopt;
}

ConnectionHelp ConnectionHelp::forNetwork(HelpNetwork network,
                                          const std::vector<Node>& accountNodes,
                                          const Json& capabilities) {
    const HelpNetworkRow row = helpNetworkRow(network);
    ConnectionHelp help;
    // With no recommendation, serverIndex and notIncluded stay unset, and message gives the
    // generic advice.
    if (!row.recommendedServer)
        return help;
    help.recommendedServer = row.recommendedServer;

    const std::string wanted = helpServerNameKey(row.recommendedServer);
    // A server whose name carries the "на мобильном" suffix also counts as the recommended one.
    const std::string wantedOnMobile =
        helpServerNameKey(std::string(row.recommendedServer) + " на мобильном");
    std::size_t matches = 0;
    for (std::size_t i = 0; i < accountNodes.size(); ++i) {
        const std::string key = helpServerNameKey(accountNodes[i].name());
        if (key == wanted || key == wantedOnMobile) {
            ++matches;
            // serverIndex keeps the last match; the count checked after the loop decides whether
            // it stays.
            help.serverIndex = i;
        }
    }
    // Two servers of that name: which one to connect is not ours to guess.
    if (matches != 1)
        help.serverIndex.reset();

    // notIncluded is set only by an explicit false. An absent or non-boolean value leaves it
    // false, which message treats as a possibly temporary absence.
    if (capabilities.is_object()) {
        const auto found = capabilities.find(row.capabilityKey);
        help.notIncluded =
            found != capabilities.end() && found->is_boolean() && !found->get<bool>();
    }
    return help;
}

std::string ConnectionHelp::message(bool directDistribution, std::string_view supportEmail) const {
    std::string text = "Доступ к аккаунту проверен: тариф действует, трафик есть. Это не "
                       "подтверждает исправность выбранного VPN-сервера.";
    if (!recommendedServer) {
        text += " Попробуйте другой доступный сервер или другую сеть. Если в другой сети всё "
                "работает, возможны ограничения провайдера. Если не работает ни один сервер в "
                "разных сетях, обратитесь в поддержку: ";
        text += supportEmail;
        return text + ".";
    }
    text += " В мобильной сети возможны ограничения по белым спискам. Попробуйте «" +
            *recommendedServer + "». Это рекомендация, а не подтверждённая причина сбоя.";
    // A matching server takes precedence, so nothing is said about exclusion or support.
    if (serverIndex)
        return text + " Этот сервер уже доступен в вашем аккаунте.";
    // Missing from the list yet not excluded: treated as possibly temporary and referred to
    // support.
    if (!notIncluded) {
        text += " Сервер сейчас отсутствует в списке подключений. Это может быть временная "
                "недоступность. Обратитесь в поддержку: ";
        text += supportEmail;
        return text + ".";
    }
    text += " Этот тип подключения не включён в доступ вашего аккаунта.";
    // Only when the app is distributed directly is the user pointed to a tariff on the site;
    // otherwise they are told to check their connections or contact support.
    if (directDistribution)
        return text + " На сайте выберите тариф, в который входит «" + *recommendedServer +
               "». Тариф открывает доступ к серверу, но не гарантирует устранение любого сбоя "
               "сети.";
    return text + " Проверьте доступные подключения аккаунта или обратитесь в поддержку.";
}

} // namespace lumivane
