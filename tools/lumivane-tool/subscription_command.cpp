#include "tool_commands.h"

#include "common/errors.h"
#include "domain/subscription_parser.h"

namespace lumivane::tool {
namespace {

CommandResult formatFailure(const FormatError& error) {
    return CommandResult{1, {}, std::string(error.what()) + '\n'};
}

// Compact, key order kept, non-ASCII written as UTF-8.
std::string line(const Json& value) {
    return value.dump() + '\n';
}

} // namespace

CommandResult subscriptionCommand(const std::string& input) {
    try {
        Json list = Json::array();
        for (const auto& node : parseSubscription(input))
            list.push_back(node.toJson());
        return CommandResult{0, line(list), {}};
    } catch (const FormatError& error) {
        return formatFailure(error);
    }
}

CommandResult outboundsCommand(const std::string& input) {
    std::vector<Node> nodes;
    try {
        nodes = parseSubscription(input);
    } catch (const FormatError& error) {
        return formatFailure(error);
    }
    Json list = Json::array();
    for (const auto& node : nodes) {
        try {
            list.push_back(node.encryptedOutbound());
        } catch (const FormatError& error) {
            Json failure = Json::object();
            failure["error"] = error.what();
            list.push_back(std::move(failure));
        }
    }
    return CommandResult{0, line(list), {}};
}

} // namespace lumivane::tool
