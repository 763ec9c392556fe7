/*
 * Checks how Usage::fromHeaders reads the subscription-userinfo header, a semicolon-separated list
 * of key=value items. Keys match in any case, blanks around items are ignored and the last repeat
 * wins. An item that is malformed, negative, non-decimal or beyond the signed 64-bit range is
 * dropped without spoiling the rest. The time passed as now becomes updated(), and with no header
 * at all every counter and the expiry are absent.
 */
#include "domain/usage.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using Counter = std::optional<std::int64_t>;

TEST(UsageFromHeaders, ReadsTheItemsThatParse) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        const char* header;
        Counter upload, download, total;
        std::optional<qint64> expire;
    };
    // expire=0 and the very large expiry are both dropped while total=0 is kept, so zero is a
    // valid counter but not a valid expiry. A kept expiry comes back in UTC.
    const Case cases[] = {
        {"upload=1; download=2; total=30; expire=1700000000", 1, 2, 30, 1'700'000'000},
        {"Upload=5;DOWNLOAD=6", 5, 6, {}, {}},
        {"upload=-1; download=abc; total=1e3", {}, {}, {}, {}},
        {"expire=0; total=0", {}, {}, 0, {}},
        {"upload=1=2; download; =4; total=7", {}, {}, 7, {}},
        {"upload=1; upload=9", 9, {}, {}, {}},
        {" upload = 3 ;;", 3, {}, {}, {}},
        {"total=9223372036854775807; upload=9223372036854775808", {}, {}, 9223372036854775807, {}},
        {"expire=99999999999999", {}, {}, {}, {}},
        {"", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const Usage usage = Usage::fromHeaders({{"subscription-userinfo", c.header}}, now);
        EXPECT_EQ(usage.upload(), c.upload) << c.header;
        EXPECT_EQ(usage.download(), c.download) << c.header;
        EXPECT_EQ(usage.total(), c.total) << c.header;
        ASSERT_EQ(usage.expires().has_value(), c.expire.has_value()) << c.header;
        if (c.expire) {
            EXPECT_EQ(usage.expires()->toSecsSinceEpoch(), *c.expire);
            EXPECT_EQ(usage.expires()->timeSpec(), Qt::UTC);
        }
        EXPECT_EQ(usage.updated(), now);
        EXPECT_FALSE(usage.resets());
    }
    const Usage none = Usage::fromHeaders({}, now);
    EXPECT_FALSE(none.upload() || none.download() || none.total() || none.expires());
    EXPECT_EQ(none.updated(), now);
}

} // namespace
} // namespace lumivane
