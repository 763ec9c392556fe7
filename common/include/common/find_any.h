#pragma once

#include <cstddef>
#include <string_view>

namespace lumivane {

// Position of the first character of `text` that is in `set`, or npos. A plain loop:
// find_first_of looks each character up with memchr, which costs more than all the rest of
// reading a long link.
inline std::size_t findAny(std::string_view text, std::string_view set) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (const char c : set) {
            if (text[i] == c)
                return i;
        }
    }
    return std::string_view::npos;
}

} // namespace lumivane
