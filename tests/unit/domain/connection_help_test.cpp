/*
 * Checks the connection-help rules: the order and labels of the network choices, and which failure
 * reasons stop at a network message. It also checks ConnectionHelp::forNetwork, which uses the
 * chosen network, the account's servers and its capabilities. From these it picks a recommended
 * server name, that server's index in the list, and whether the account lacks that connection
 * type. message then turns this result into user text that depends on the build's distribution and
 * a support address. The servers helper builds nodes from names alone, so only names matter to
 * matching.
 */
#include "domain/connection_help.h"
#include "domain/connection_network.h"

#include <gtest/gtest.h>

#include <ostream>

namespace lumivane {

// gtest finds this through argument-dependent lookup, so it must live in ConnectionHelp's
// namespace. It makes failure output readable instead of raw bytes.
void PrintTo(const ConnectionHelp& help, std::ostream* out) {
    *out << "{recommendedServer: " << help.recommendedServer.value_or("<none>") << ", serverIndex: "
         << (help.serverIndex ? std::to_string(*help.serverIndex) : std::string("<none>"))
         << ", notIncluded: " << help.notIncluded << "}";
}

namespace {

constexpr auto megafonYota = HelpNetwork::MegafonYota;
constexpr auto otherMobile = HelpNetwork::OtherMobile;
constexpr auto wifiOrUnknown = HelpNetwork::WifiOrUnknown;

std::vector<Node> servers(std::initializer_list<const char*> names) {
    std::vector<Node> nodes;
    for (const char* name : names)
        nodes.emplace_back("vless://" + std::to_string(nodes.size()), name);
    return nodes;
}

TEST(HelpNetwork, LabelsInQuestionOrder) {
    std::vector<std::string_view> labels;
    // helpNetworks fixes the order in which the networks are offered: Megafon/Yota, other
    // operator, then Wi-Fi or unknown.
    for (const HelpNetwork network : helpNetworks)
        labels.push_back(helpNetworkLabel(network));
    EXPECT_EQ(labels, (std::vector<std::string_view>{"Мобильный интернет: Мегафон / Yota",
                                                     "Мобильный интернет: другой оператор",
                                                     "Wi-Fi или не знаю"}));
}

TEST(HelpNetwork, OnlyOutsideReasonsStopHelpAtTheNetwork) {
    // For each network-side reason there is a message, and it is the same one
    // connectionNetworkMessage gives.
    for (const char* reason :
         {"no_network", "network_suspended", "network_unverified", "dns_failure"}) {
        SCOPED_TRACE(reason);
        const auto message = outsideNetworkMessage(reason);
        ASSERT_TRUE(message);
        EXPECT_EQ(message, connectionNetworkMessage(reason));
    }
    // The tunnel's own trouble goes on to the account checks.
    for (const char* reason :
         {"tunnel_not_ready", "vpn_unreachable", "control_service_unavailable", "", "other"}) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(outsideNetworkMessage(reason), std::nullopt);
    }
}

TEST(ConnectionHelp, RecommendedServerFoundByNormalisedName) {
    struct Case {
        const char* name;
        HelpNetwork network;
        std::vector<Node> nodes;
        std::optional<std::size_t> expected;
    };
    // The matching rules: case is ignored, and so are punctuation and extra spaces, so "
    // БС-Мегафон, Yota!  " matches. A trailing "на мобильном", bare or in brackets, is allowed.
    // Word breaks still count, digits and ё are letters, other extra words fail, and two matches
    // give no index at all.
    const Case cases[] = {
        {"exact name", megafonYota, servers({"Германия", "БС Мегафон Yota"}), 1},
        {"letter case", megafonYota, servers({"бс МЕГАФОН yOTA"}), 0},
        {"punctuation and spacing", megafonYota, servers({"Нидерланды", "  БС-Мегафон, Yota!  "}),
         1},
        {"on mobile", megafonYota, servers({"БС Мегафон Yota на мобильном"}), 0},
        {"on mobile in brackets, upper case", megafonYota,
         servers({"Финляндия", "БС МЕГАФОН YOTA (НА МОБИЛЬНОМ)"}), 1},
        {"two matching servers", megafonYota,
         servers({"БС Мегафон Yota", "бс мегафон yota на мобильном"}), std::nullopt},
        {"a digit added", megafonYota, servers({"БС Мегафон Yota 2"}), std::nullopt},
        {"ё is a letter, not punctuation", megafonYota, servers({"БС Мегафон Yota ё"}),
         std::nullopt},
        {"words run together", megafonYota, servers({"БСМегафон Yota"}), std::nullopt},
        {"part of the name", megafonYota, servers({"БС Мегафон"}), std::nullopt},
        {"other words added", megafonYota, servers({"БС Мегафон Yota на Wi-Fi"}), std::nullopt},
        {"no servers", megafonYota, {}, std::nullopt},
        {"other operator", otherMobile, servers({"БС Мегафон Yota", "БС полный"}), 1},
        {"other operator, on mobile", otherMobile, servers({"БС ПОЛНЫЙ на мобильном"}), 0},
        {"other operator does not take Megafon's server", otherMobile, servers({"БС Мегафон Yota"}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty capabilities object keeps notIncluded false, so only name matching decides each
        // case.
        const ConnectionHelp help = ConnectionHelp::forNetwork(c.network, c.nodes, Json::object());
        EXPECT_EQ(help.serverIndex, c.expected);
        EXPECT_FALSE(help.notIncluded);
    }
}

TEST(ConnectionHelp, NotIncludedOnlyWhenTheCapabilityIsFalse) {
    struct Case {
        const char* name;
        HelpNetwork network;
        Json capabilities;
        bool expected;
    };
    // notIncluded needs a JSON boolean false under the chosen network's own key: bs_megafon_yota
    // for Megafon/Yota and bs_full for another operator. Text "false", null, zero, the other
    // network's key or a capabilities array do not count.
    const Case cases[] = {
        {"Megafon excluded", megafonYota, {{"bs_megafon_yota", false}}, true},
        {"Megafon included", megafonYota, {{"bs_megafon_yota", true}}, false},
        {"Megafon not said", megafonYota, {{"bs_full", false}}, false},
        {"false as text", megafonYota, {{"bs_megafon_yota", "false"}}, false},
        {"null", megafonYota, {{"bs_megafon_yota", nullptr}}, false},
        {"zero", megafonYota, {{"bs_megafon_yota", 0}}, false},
        {"full excluded", otherMobile, {{"bs_full", false}}, true},
        {"full not said", otherMobile, {{"bs_megafon_yota", false}}, false},
        {"capabilities not an object", otherMobile, Json::array({false}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionHelp::forNetwork(c.network, {}, c.capabilities).notIncluded,
                  c.expected);
    }
}

TEST(ConnectionHelp, WifiRecommendsNothing) {
    // Both servers match and both capabilities are false. Wi-Fi still yields a default
    // ConnectionHelp.
    const Json excluded = {{"bs_megafon_yota", false}, {"bs_full", false}};
    // Neither a server to connect nor tariffs to offer, whatever the account holds.
    EXPECT_EQ(ConnectionHelp::forNetwork(wifiOrUnknown, servers({"БС Мегафон Yota", "БС полный"}),
                                         excluded),
              ConnectionHelp{});
}

TEST(ConnectionHelp, RecommendationCarriesTheNetworksServerName) {
    // The recommended name is set even when no servers are given; only serverIndex depends on the
    // list.
    EXPECT_EQ(ConnectionHelp::forNetwork(megafonYota, {}, Json::object()).recommendedServer,
              "БС Мегафон Yota");
    EXPECT_EQ(ConnectionHelp::forNetwork(otherMobile, {}, Json::object()).recommendedServer,
              "БС полный");
}

TEST(ConnectionHelp, Messages) {
    // Every message starts with this lead, whatever follows.
    const std::string lead = "Доступ к аккаунту проверен: тариф действует, трафик есть. Это не "
                             "подтверждает исправность выбранного VPN-сервера.";
    const std::string fullAdvice =
        lead +
        " В мобильной сети возможны ограничения по белым спискам. Попробуйте «БС полный». Это "
        "рекомендация, а не подтверждённая причина сбоя.";
    const std::string megafonAdvice =
        lead +
        " В мобильной сети возможны ограничения по белым спискам. Попробуйте «БС Мегафон Yota». "
        "Это рекомендация, а не подтверждённая причина сбоя.";
    const auto help = [](HelpNetwork network, std::vector<Node> nodes, Json capabilities) {
        return ConnectionHelp::forNetwork(network, nodes, capabilities);
    };
    struct Case {
        const char* name;
        ConnectionHelp help;
        bool directDistribution;
        std::string expected;
    };
    // A server present in the list wins over its capability: the third case says it is already
    // available even though bs_full is false. When notIncluded holds, the direct build points to
    // the site's tariffs and the store build points to the account's connections or support. The
    // support address appears only where support is named.
    const Case cases[] = {
        {"no recommendation", help(wifiOrUnknown, {}, Json::object()), true,
         lead + " Попробуйте другой доступный сервер или другую сеть. Если в другой сети всё "
                "работает, возможны ограничения провайдера. Если не работает ни один сервер в "
                "разных сетях, обратитесь в поддержку: help@example.test."},
        {"server in the account", help(megafonYota, servers({"БС Мегафон Yota"}), Json::object()),
         false, megafonAdvice + " Этот сервер уже доступен в вашем аккаунте."},
        {"server in the account though the capability is false",
         help(otherMobile, servers({"БС полный"}), {{"bs_full", false}}), true,
         fullAdvice + " Этот сервер уже доступен в вашем аккаунте."},
        // Nothing said about "bs_full" counts as included: the server must be missing for now.
        {"server missing, capability absent",
         help(otherMobile, servers({"Германия"}), Json::object()), true,
         fullAdvice + " Сервер сейчас отсутствует в списке подключений. Это может быть временная "
                      "недоступность. Обратитесь в поддержку: help@example.test."},
        {"not included, direct build", help(megafonYota, {}, {{"bs_megafon_yota", false}}), true,
         megafonAdvice +
             " Этот тип подключения не включён в доступ вашего аккаунта. На сайте выберите тариф, "
             "в который входит «БС Мегафон Yota». Тариф открывает доступ к серверу, но не "
             "гарантирует устранение любого сбоя сети."},
        {"not included, store build", help(megafonYota, {}, {{"bs_megafon_yota", false}}), false,
         megafonAdvice + " Этот тип подключения не включён в доступ вашего аккаунта. Проверьте "
                         "доступные подключения аккаунта или обратитесь в поддержку."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument chooses the direct-distribution wording; the second is the support
        // address set into the text.
        EXPECT_EQ(c.help.message(c.directDistribution, "help@example.test"), c.expected);
    }
}

} // namespace
} // namespace lumivane
