/*
 * Checks readPermissionStatus, which fills a PermissionView from the host's reply. The test
 * confirms that each reading leaves the permission button enabled.
 */
#include "domain/permission_status.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// Members that are missing or of another type fall back to "unknown", "extension" and "Сетевые
// расширения", as does a reply that is no object. An unrecognised string state such as
// "unanswered" is kept. "checking" is turned into "unknown" because it is the card's own waiting
// state.
TEST(PermissionStatus, ReadsTheHostsAnswer) {
    struct Case {
        const char* what;
        Json reply;
        std::string state;
        std::string kind;
        std::string settingsLabel;
    };
    const Case cases[] = {
        {"every member",
         {{"state", "enabled"}, {"kind", "configuration"}, {"settingsLabel", "Настройки VPN"}},
         "enabled",
         "configuration",
         "Настройки VPN"},
        {"a state of the fakes",
         {{"state", "unanswered"}},
         "unanswered",
         "extension",
         "Сетевые расширения"},
        {"members of another type",
         {{"state", 1}, {"kind", nullptr}, {"settingsLabel", {"x"}}},
         "unknown",
         "extension",
         "Сетевые расширения"},
        {"no map", Json::array({"enabled"}), "unknown", "extension", "Сетевые расширения"},
        // The card's own waiting state would keep its button off for good.
        {"the card's own state",
         {{"state", "checking"}},
         "unknown",
         "extension",
         "Сетевые расширения"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PermissionView view;
        readPermissionStatus(c.reply, view);
        EXPECT_EQ(view.state, c.state);
        EXPECT_EQ(view.kind, c.kind);
        EXPECT_EQ(view.settingsLabel, c.settingsLabel);
        // Holds for every case, which is why no reply may leave the view in "checking".
        EXPECT_TRUE(permissionButtonEnabled(view));
    }
}

} // namespace
} // namespace lumivane
