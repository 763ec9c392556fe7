#pragma once

#include <string>
#include <string_view>

namespace lumivane {

// Whitespace is the Unicode White_Space set, so a no-break space or an ideographic space
// pasted around a link is trimmed like an ordinary one. Text that is not valid UTF-8 is
// handled byte by byte: a malformed sequence is never whitespace.
bool isWhitespace(char32_t c);

std::string_view trimWhitespace(std::string_view text);
std::string_view trimLeadingWhitespace(std::string_view text);
bool isBlank(std::string_view text);

} // namespace lumivane
