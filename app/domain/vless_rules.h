#pragma once

#include <string_view>

namespace lumivane {

// Security modes and transports the tunnel supports, for links and for Xray JSON alike.
bool isAcceptedSecurity(std::string_view security);
bool isAcceptedTransport(std::string_view transport);
// A VLESS user id: 8-4-4-4-12 hexadecimal digits, either case.
bool isUserId(std::string_view text);

} // namespace lumivane
