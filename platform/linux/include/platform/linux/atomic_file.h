#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace lumivane::platform {

// Replaces `path` with `bytes` so that a reader sees either the old file or the new one, never a
// mix: the bytes go to a new file beside it, created with `mode` (never wider, whatever the
// umask), are flushed to disk, and the new file is renamed over the old one. Throws
// SecureStoreError when any step fails; the old file then stays as it was.
void writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

} // namespace lumivane::platform
