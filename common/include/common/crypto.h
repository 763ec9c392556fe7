#pragma once

#include <string>
#include <string_view>

namespace lumivane {

// 32 bytes from the system's secure random source, as URL-safe Base64 without "=" (43 chars).
std::string randomSecret();

// SHA-256 of the UTF-8 bytes of `text`, as URL-safe Base64 without "=" (43 characters).
std::string digest(std::string_view text);

// The raw 32-byte SHA-256 of `bytes`.
std::string sha256(std::string_view bytes);

} // namespace lumivane
