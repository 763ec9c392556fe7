#pragma once

#include <QString>

#include <cstddef>
#include <string>

namespace lumivane {

// The bytes of a small file the user chose. Only a regular file is read, and it is opened
// without blocking: a pipe or a device file reports a size of 0 yet may never end or never
// answer, and reading one would hold the window. At most `limit` + 1 bytes are read, so a file
// that grows while it is read is still caught. Throws FormatError with a sentence for the user:
// "Файл слишком большой." over `limit`, "Не удалось прочитать файл." when it cannot be read or
// is not a regular file.
std::string readSmallFile(const QString& path, std::size_t limit);

} // namespace lumivane
