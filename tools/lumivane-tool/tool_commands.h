#pragma once

#include <string>

namespace lumivane::tool {

// What a command prints and how it exits. Commands take the input as raw bytes: text that is
// not UTF-8 is a format error of the parser that meets it.
struct CommandResult {
    int exitCode = 0;
    std::string out;
    std::string err;
};

// `subscription`: the nodes as one compact JSON array of their saved form.
CommandResult subscriptionCommand(const std::string& input);
// `outbounds`: for each node its encrypted outbound, or {"error": message}.
CommandResult outboundsCommand(const std::string& input);
// `wireguard`: {"identity", "canonicalText"} of the configuration.
CommandResult wireguardCommand(const std::string& input);

} // namespace lumivane::tool
