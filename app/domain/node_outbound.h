#pragma once

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// Everything the outbound of a server given as a "vless://" link is made of, read from the
// link with its defaults applied. A setting that the link's security or transport does not
// use stays empty, so that two links have equal fields exactly when their outbounds are equal:
// servers can be compared without building and walking two JSON trees.
struct LinkOutbound {
    std::string id;
    std::optional<std::string> flow;
    std::string address;
    std::uint64_t port = 0;
    std::string network;
    std::string security;
    // Reality and TLS.
    std::string serverName;
    std::string fingerprint;
    // Reality only.
    std::string publicKey;
    std::string shortId;
    std::string spiderX;
    // TLS only; written as the link has it, split at commas in the outbound.
    std::optional<std::string> alpn;
    // The transports that have them.
    std::string path;
    std::optional<std::string> host;
    std::string serviceName;
    std::string mode;
    // Last, as equality compares in this order: it can be kilobytes of key material that the
    // servers of one provider share, while they differ in the short fields above.
    std::string encryption;

    // Throws FormatError when the link cannot be read.
    static LinkOutbound read(std::string_view link);
    // The Xray outbound; the fields are moved into it.
    Json toJson() &&;

    bool operator==(const LinkOutbound&) const = default;
};

} // namespace lumivane
