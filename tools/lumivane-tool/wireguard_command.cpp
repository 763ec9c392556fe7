/*
 * Runs the `wireguard` command: parses the configuration, prints its identity and canonical text
 * as one compact JSON line, or on a format error prints the message to standard error and exits 1.
 */
#include "tool_commands.h"

#include "common/errors.h"
#include "common/json.h"
#include "domain/wireguard_config.h"

namespace lumivane::tool {

CommandResult wireguardCommand(std::string_view input) {
    try {
        const auto config = WireGuardConfig::parse(input);
        const Json out{{"identity", config.identity()}, {"canonicalText", config.canonicalText()}};
        return {0, out.dump() + "\n", ""};
    } catch (const FormatError& error) {
        // Nothing goes to standard output on failure, so a caller sees either the JSON line or an
        // error, never both.
        return {1, "", std::string(error.what()) + "\n"};
    }
}

} // namespace lumivane::tool
