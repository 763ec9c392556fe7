#include "support/home_fixture.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using HomeStateAccount = test::HomeFixture;

TEST_F(HomeStateAccount, StartRestoresTheSavedCredentials) {
    struct Case {
        const char* name;
        std::optional<QString> saved;
        bool signedIn;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, false, std::nullopt},
        {"a record", QStringLiteral(R"({"access_token":"a","refresh_token":"r","device_id":"d"})"),
         true, std::nullopt},
        {"damaged", QStringLiteral("{not json"), false,
         "Не удалось восстановить вход. Повторите вход по email."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.reset();
        if (c.saved)
            store.set(QStringLiteral("session"), *c.saved);
        HomeState& home = start();
        EXPECT_EQ(home.account().api().signedIn(), c.signedIn);
        EXPECT_EQ(home.messages().errorText(), c.error);
    }
}

} // namespace
} // namespace lumivane
