#include "common/errors.h"
#include "common/json_reader.h"
#include "domain/access_presentation.h"
#include "domain/account_answer.h"
#include "domain/account_texts.h"
#include "domain/connection_probe.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// The service's "/me" answer as the app reads it: the account subscription, its access words,
// the server checks, and the devices' sign-in times. Every JSON either reads or is refused with
// a format error; what reads goes on through every reader without failing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    lumivane::Json me;
    try {
        me = lumivane::readJson(text);
    } catch (const lumivane::Json::exception&) {
        return 0;
    } catch (const lumivane::FormatError&) {
        return 0;
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1772690820000, Qt::UTC);
    lumivane::connectionProbes(me, now);
    if (me.is_object()) {
        for (const auto& [key, value] : me.items())
            lumivane::deviceSignInLabel(value);
    }
    std::optional<lumivane::AccountAnswer> answer;
    try {
        answer = lumivane::readAccountAnswer(me);
    } catch (const lumivane::FormatError&) {
        return 0;
    }
    {
        const lumivane::Subscription& account = answer->subscription;
        if (!account.lumivane() || account.id() != "lumivane")
            std::abort();
        // What is kept must save and read back.
        if (!(lumivane::Subscription::fromJson(lumivane::Json::parse(account.toJson().dump())) ==
              account))
            std::abort();
        const auto restriction = lumivane::accountRestriction(&account, now);
        const auto wireGuard = lumivane::wireGuardAvailableAt(&account, now);
        lumivane::accessMessage(restriction, account.usage(), true, true);
        lumivane::AccessCardInputs inputs;
        inputs.account = &account;
        inputs.now = now;
        lumivane::accessCardContent(inputs);
        lumivane::offerWireGuardTariff(&account, restriction, wireGuard, now);
    }
    return 0;
}
