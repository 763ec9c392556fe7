#include "common/errors.h"
#include "common/json_reader.h"
#include "domain/tariff_offer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The service's "/tariffs" answer as the tariff pages read it: every JSON text gives a list of
// tariffs (maybe none), and every tariff gives its card without failing. A payment address is
// only ever the web host's page for that very tariff.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    lumivane::Json answer;
    try {
        answer = lumivane::readJson(text);
    } catch (const lumivane::Json::exception&) {
        return 0;
    } catch (const lumivane::FormatError&) {
        return 0;
    }
    const std::string host = "lumivane.online";
    for (const auto& tariff : lumivane::tariffList(answer)) {
        if (!tariff.is_object())
            std::abort();
        const auto card = lumivane::tariffCardTexts(tariff, host);
        if (card.payUri.has_value() == card.noPaymentText.has_value())
            std::abort();
        if (card.payUri) {
            if (card.payUri->rfind("https://" + host + "/?", 0) != 0)
                std::abort();
            // The address the card opens passes the same rules again.
            lumivane::Json again = tariff;
            again["payment_url"] = *card.payUri;
            if (lumivane::tariffPaymentUri(again, host) != card.payUri)
                std::abort();
        }
        const long long devices = lumivane::tariffWireGuardDevices(tariff);
        if (devices < 0 || card.wireGuardLine.has_value() != (devices > 0))
            std::abort();
        lumivane::isYearlyTariff(tariff);
    }
    return 0;
}
