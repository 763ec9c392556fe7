#include "tool_commands.h"

#include "common/errors.h"
#include "domain/subscription_parser.h"

namespace lumivane::tool {
namespace {

CommandResult formatFailure(const FormatError& error) {
    return CommandResult{1, {}, std::string(error.what()) + '\n'};
}

// A JSON array of `count` values on one line, compact, key order kept, non-ASCII written as
// UTF-8: exactly the dump of the array, written value by value into one buffer sized from the
// input, since growing one string for a whole 2 MiB list copied it several times over.
template <class Value>
std::string line(std::size_t count, std::size_t expectedSize, const Value& valueAt) {
    std::string out;
    out.reserve(expectedSize);
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += valueAt(i).dump();
    }
    out += "]\n";
    return out;
}

} // namespace

CommandResult subscriptionCommand(const std::string& input) {
    try {
        const auto nodes = parseSubscription(input);
        return CommandResult{
            0,
            line(nodes.size(), input.size() * 2, [&](std::size_t i) { return nodes[i].toJson(); }),
            {}};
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
    const auto outboundAt = [&](std::size_t i) {
        try {
            return nodes[i].encryptedOutbound();
        } catch (const FormatError& error) {
            Json failure = Json::object();
            failure["error"] = error.what();
            return failure;
        }
    };
    return CommandResult{0, line(nodes.size(), input.size() * 2, outboundAt), {}};
}

} // namespace lumivane::tool
