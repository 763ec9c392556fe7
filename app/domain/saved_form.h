#pragma once

#include "common/errors.h"

namespace lumivane {

// Saved values are read strictly: a field of the wrong type makes the whole saved value
// unreadable, and the user is told so with this sentence.
inline constexpr const char* savedFormMessage = "Не удалось прочитать сохранённые настройки";

inline FormatError savedFormError() {
    return FormatError(savedFormMessage);
}

} // namespace lumivane
