#pragma once

#include <QString>

#include <sys/types.h>

namespace lumivane {

// Whether `path` is a folder that only `owner` can enter: a real directory (not a symbolic link),
// owned by `owner`, mode 0700 exactly. A missing folder is made so first (its parent must exist).
// An existing folder that falls short is left as it is: it may belong to someone else, and
// changing its mode would not remove what a stranger put in it.
bool ensurePrivateFolder(const QString& path, uid_t owner);

} // namespace lumivane
