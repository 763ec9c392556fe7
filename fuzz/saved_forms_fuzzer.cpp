#include "common/errors.h"
#include "common/json_reader.h"
#include "domain/node.h"
#include "domain/subscription.h"
#include "domain/usage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// A saved form either reads or is refused with a format error; what reads saves to a form that
// reads back as the same value.
template <class Saved> void check(const lumivane::Json& json) {
    std::optional<Saved> value;
    try {
        value = Saved::fromJson(json);
    } catch (const lumivane::FormatError&) {
        return;
    }
    // Outside the try: a refusal of our own saved form would lose the user's settings.
    if (!(Saved::fromJson(lumivane::readJson(value->toJson().dump())) == *value))
        std::abort();
}

} // namespace

// Saved settings of any content: the whole list as it is stored, and each element as a
// subscription, a node and traffic figures.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json =
        lumivane::readJsonOrDiscarded(std::string_view(reinterpret_cast<const char*>(data), size));
    if (json.is_discarded())
        return 0;
    check<lumivane::Subscription>(json);
    check<lumivane::Node>(json);
    check<lumivane::Usage>(json);
    if (json.is_array()) {
        for (const auto& element : json) {
            check<lumivane::Subscription>(element);
            check<lumivane::Node>(element);
        }
    }
    if (json.is_object()) {
        if (const auto usage = json.find("usage"); usage != json.end())
            check<lumivane::Usage>(*usage);
    }
    return 0;
}
