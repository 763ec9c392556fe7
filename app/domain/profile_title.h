#pragma once

#include <optional>
#include <string>

namespace lumivane {

// The subscription name a "profile-title" response header gives: the header itself, or after
// "base64:" the text its standard Base64 (padding optional) encodes. Nothing when the result is
// not UTF-8 text.
std::optional<std::string> decodedProfileTitle(const std::string& header);

} // namespace lumivane
