#include "helper_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane::network {
namespace {

// What the extensions read of an answer line. A member of another type than expected reads as
// absent: it must neither count nor end the extension with an exception.
TEST(HelperAnswer, MembersOfAnotherTypeReadAsAbsent) {
    struct Case {
        const char* line;
        bool ok;
        std::string error;
        std::string uapi;
        bool applied;
        bool running;
    };
    const Case cases[] = {
        {R"({"ok":true,"applied":true,"running":true,"uapi":"public_key=00\n"})", true, "",
         "public_key=00\n", true, true},
        {R"({"ok":false,"error":"interface busy"})", false, "interface busy", "", false, false},
        {R"({"ok":false,"error":5})", false, "", "", false, false},
        {R"({"ok":true,"applied":"yes","running":1,"uapi":["public_key=00"]})", true, "", "", false,
         false},
        {R"({"ok":true,"error":{"text":"x"},"applied":null})", true, "", "", false, false},
        {R"({"ok":"true"})", false, "the network helper answered nonsense", "", false, false},
        {R"([{"ok":true}])", false, "the network helper answered nonsense", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Json answer = readHelperAnswer(c.line);
        EXPECT_EQ(helperSucceeded(answer), c.ok);
        EXPECT_EQ(helperText(answer, "error"), c.error);
        EXPECT_EQ(helperText(answer, "uapi"), c.uapi);
        EXPECT_EQ(helperFlag(answer, "applied"), c.applied);
        EXPECT_EQ(helperFlag(answer, "running"), c.running);
    }
}

} // namespace
} // namespace lumivane::network
