#include "domain/usage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// A time read from any text is valid, and writing it and reading that again gives the same
// instant with the same UTC-ness: saved times are only ever read back this way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto time = lumivane::parseIsoTime(text);
    if (!time)
        return 0;
    if (!time->isValid())
        std::abort();
    const auto again = lumivane::parseIsoTime(lumivane::isoTimeText(*time));
    if (!again || *again != *time ||
        (again->timeSpec() == Qt::UTC) != (time->timeSpec() == Qt::UTC))
        std::abort();
    return 0;
}
