#pragma once

#include <string>
#include <string_view>

namespace lumivane {

// The texts of this app were written for a system whose name and services they mention
// ("macOS", "Mac", "уведомления Apple", ...). On this system each of those words is replaced
// by the one a person here knows; every other word stays as written. Applied where a text
// reaches the screen, so the texts themselves, and what peers send, keep their own words.
std::string platformWords(std::string_view text);

} // namespace lumivane
