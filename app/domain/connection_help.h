#pragma once

#include "common/json.h"
#include "node.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// The user's answer to "Какая сеть сейчас используется?".
enum class HelpNetwork { MegafonYota, OtherMobile, WifiOrUnknown };

// The answers in the order the question lists them.
inline constexpr std::array<HelpNetwork, 3> helpNetworks = {
    HelpNetwork::MegafonYota, HelpNetwork::OtherMobile, HelpNetwork::WifiOrUnknown};

// "Мобильный интернет: Мегафон / Yota", "Мобильный интернет: другой оператор", "Wi-Fi или не знаю".
std::string_view helpNetworkLabel(HelpNetwork network);

// The network's message when `reason` says the network outside the tunnel is at fault; then
// help can only explain the network. Nothing for the other reasons, the tunnel's own included.
std::optional<std::string> outsideNetworkMessage(const std::string& reason);

// What the help dialog recommends for a network.
struct ConnectionHelp {
    // The name of the service's server made for that network; none for Wi-Fi or unknown.
    std::optional<std::string> recommendedServer;
    // The one account server carrying that name, as an index into the account's servers.
    std::optional<std::size_t> serverIndex;
    // The account's access leaves that kind of connection out.
    bool notIncluded = false;

    // `accountNodes` are the account's servers; `capabilities` the account's capabilities.
    static ConnectionHelp forNetwork(HelpNetwork network, const std::vector<Node>& accountNodes,
                                     const Json& capabilities);

    // The help text. `directDistribution` sends a user whose access lacks the server to the site;
    // `supportEmail` is the service's support address.
    std::string message(bool directDistribution, std::string_view supportEmail) const;

    bool operator==(const ConnectionHelp&) const = default;
};

} // namespace lumivane
