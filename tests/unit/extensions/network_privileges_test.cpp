#include "network_privileges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivane::network {
namespace {

struct HelperCase {
    const char* name;
    std::vector<std::string> command;
    const char* error;
};

class BrokenHelpers : public ::testing::TestWithParam<HelperCase> {};

// A helper that never started, ended at once or answers something else fails each request with
// a reason; the extension (its caller) goes on to report the failure instead of ending.
TEST_P(BrokenHelpers, FailEveryRequestWithoutEndingTheCaller) {
    HelperPrivileges helper(GetParam().command);
    for (int i = 0; i < 2; ++i) {
        const Json answer = helper.request(Json{{"verb", "hello"}});
        EXPECT_EQ(answer.value("ok", true), false) << answer.dump();
        EXPECT_EQ(answer.value("error", ""), GetParam().error) << answer.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, BrokenHelpers,
    ::testing::Values(
        HelperCase{"missing", {"/nonexistent/helper"}, "the network helper is not running"},
        HelperCase{"endsAtOnce", {"/bin/true"}, "the network helper is not running"},
        // Reads its input and answers it unchanged: a line, but no answer.
        HelperCase{"echoes", {"/bin/cat"}, "the network helper answered nonsense"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DirectPrivileges, CheckRequestsLikeTheHelper) {
    const auto direct = directPrivileges();
    EXPECT_EQ(
        direct->request(Json{{"verb", "startWireGuard"}, {"interface", "eth0"}}).value("ok", true),
        false);
    EXPECT_EQ(
        direct->request(Json{{"verb", "readWireGuard"}, {"interface", "lvwg0"}}).value("error", ""),
        "the interface was not started by this run");
}

} // namespace
} // namespace lumivane::network
