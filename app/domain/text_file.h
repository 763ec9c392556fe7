#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// The text of a file as editors on other systems save it: UTF-8 with or without a byte-order
// mark, or UTF-16 with a byte-order mark in either byte order (as Windows tools write it).
// Returns the text without its mark, in UTF-8: a view into `bytes`, or for UTF-16 a view of
// `storage`, where the decoded text is kept. Nothing when UTF-16 is malformed (an odd number of
// bytes, an unpaired surrogate). Bytes without a UTF-16 mark are returned unchecked.
std::optional<std::string_view> textOfFile(std::string_view bytes, std::string& storage);

} // namespace lumivane
