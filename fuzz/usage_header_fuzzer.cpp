#include "domain/usage.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// A "subscription-userinfo" header of any text gives figures without throwing: none negative,
// an expiry only after 1970, and figures that save and read back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const auto usage = lumivane::Usage::fromHeaders({{"subscription-userinfo", header}}, now);
    for (const auto& counter : {usage.upload(), usage.download(), usage.total()}) {
        if (counter && *counter < 0)
            std::abort();
    }
    if (usage.expires() &&
        (!usage.expires()->isValid() || usage.expires()->toSecsSinceEpoch() <= 0))
        std::abort();
    if (!(lumivane::Usage::fromJson(lumivane::Json::parse(usage.toJson().dump())) == usage))
        std::abort();
    return 0;
}
