/*
 * Checks VLESS fields against fixed rules. Security and transport names must match the listed
 * words exactly and case-sensitively. A user id must be 36 characters, with dashes at positions 8,
 * 13, 18 and 23 and hexadecimal digits elsewhere.
 */
#include "vless_rules.h"

namespace lumivane {

bool isAcceptedSecurity(std::string_view security) {
    return security == "reality" || security == "tls" || security == "none";
}

bool isAcceptedTransport(std::string_view transport) {
    return transport == "tcp" || transport == "raw" || transport == "ws" || transport == "grpc" ||
           transport == "xhttp" || transport == "httpupgrade";
}

bool isUserId(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace lumivane
