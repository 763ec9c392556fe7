#pragma once

#include <string_view>

namespace lumivane {

// Whether no array or object in the JSON text `text` lies more than `limit` levels deep (the
// outermost one is level one). Brackets inside strings do not count. Only the nesting is
// looked at, in one pass without recursion; whether the text is valid JSON is the parser's
// business. Checked before parsing text from outside, so that no nested value built from it
// can exhaust the stack when it is later copied, compared or written out.
inline bool jsonNestedWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return false;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace lumivane
