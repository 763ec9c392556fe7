#include "common/utf8.h"
#include "platform/fake/fake_store_transaction.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// The fake store's signed transaction as the backend stand-in reads it. Any text reads as a
// transaction with an id, or as none; what reads writes back to text that reads the same. Three
// texts cut from the input, when they are UTF-8, go through the store's writing and the
// stand-in's reading unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using lumivane::platform::FakeStoreTransaction;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto read = lumivane::platform::readFakeStoreTransaction(text)) {
        if (read->transactionId.empty())
            std::abort();
        const auto again = lumivane::platform::readFakeStoreTransaction(
            lumivane::platform::fakeStoreTransactionText(*read));
        if (!again || !(*again == *read))
            std::abort();
    }

    const auto first = text.find('\0');
    const auto second = first == std::string_view::npos ? first : text.find('\0', first + 1);
    if (second == std::string_view::npos || !lumivane::utf8::isValid(text))
        return 0;
    const FakeStoreTransaction made{std::string(text.substr(0, first)),
                                    std::string(text.substr(first + 1, second - first - 1)),
                                    std::string(text.substr(second + 1))};
    const auto read = lumivane::platform::readFakeStoreTransaction(
        lumivane::platform::fakeStoreTransactionText(made));
    if (made.transactionId.empty() ? read.has_value() : !(read && *read == made))
        std::abort();
    return 0;
}
