#include "tool_commands.h"

#include "common/errors.h"
#include "domain/subscription_parser.h"

namespace lumivane::tool {
namespace {

CommandResult formatFailure(const FormatError& error) {
    return CommandResult{1, {}, std::string(error.what()) + '\n'};
}

// A JSON array of `count` values on one line, compact, key order kept, non-ASCII written as
// UTF-8: exactly the dump of the array, written value by value. With a sink it goes out in pieces
// of about 64 KiB through one small buffer: a fresh process pays a page fault for every page of
// a buffer the size of the whole list (2 MiB and more), which cost more than writing it. Without
// one it is kept in one buffer sized from the input.
template <class Value>
std::string line(std::size_t count, std::size_t expectedSize, const Value& valueAt,
                 const OutputSink& sink) {
    constexpr std::size_t piece = 64 * 1024;
    std::string out;
    out.reserve(sink ? piece + piece / 2 : expectedSize);
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += valueAt(i).dump();
        if (sink && out.size() >= piece) {
            sink(out);
            out.clear();
        }
    }
    out += "]\n";
    if (sink) {
        sink(out);
        out.clear();
    }
    return out;
}

} // namespace

CommandResult subscriptionCommand(std::string_view input, const OutputSink& sink,
                                  std::size_t readableAfter) {
    try {
        const auto nodes = parseSubscription(input, readableAfter);
        return CommandResult{0,
                             line(
                                 nodes.size(), input.size() * 2,
                                 [&](std::size_t i) { return nodes[i].toJson(); }, sink),
                             {}};
    } catch (const FormatError& error) {
        return formatFailure(error);
    }
}

CommandResult outboundsCommand(std::string_view input, const OutputSink& sink,
                               std::size_t readableAfter) {
    std::vector<Node> nodes;
    try {
        nodes = parseSubscription(input, readableAfter);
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
    return CommandResult{0, line(nodes.size(), input.size() * 2, outboundAt, sink), {}};
}

} // namespace lumivane::tool
