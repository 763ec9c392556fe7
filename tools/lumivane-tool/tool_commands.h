#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lumivane::tool {

// What a command prints and how it exits. Commands take the input as raw bytes: text that is
// not UTF-8 is a format error of the parser that meets it.
struct CommandResult {
    int exitCode = 0;
    std::string out;
    std::string err;
};

// Takes a command's standard output piece by piece, in order, as it is written. Without one the
// output is kept whole in `CommandResult::out`.
using OutputSink = std::function<void(std::string_view)>;

// `subscription`: the nodes as one compact JSON array of their saved form. `readableAfter` is how
// many bytes behind `input` in memory may be read (not part of it): with a few dozen the JSON
// reader needs no copy of the text.
CommandResult subscriptionCommand(std::string_view input, const OutputSink& sink = {},
                                  std::size_t readableAfter = 0);
// `outbounds`: for each node its encrypted outbound, or {"error": message}.
CommandResult outboundsCommand(std::string_view input, const OutputSink& sink = {},
                               std::size_t readableAfter = 0);
// `wireguard`: {"identity", "canonicalText"} of the configuration.
CommandResult wireguardCommand(std::string_view input);

} // namespace lumivane::tool
