#include "domain/connect_link.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string upperUuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
// The canonical form that connect links must produce: a lower-case UUID followed by the
// format=json query.
const std::string ownLink = "https://lumivane.online/sub/" + uuid + "?format=json";

TEST(ConnectLink, OwnSubscriptionIdOnlyForTheServicesOwnLinks) {
    struct Case {
        std::string link;
        std::optional<std::string> id;
    };
    // As the table shows, an upper-case UUID comes back lower-case, the host is matched in any
    // case, and an explicit :443 or an empty "?" is accepted. An empty "#", a trailing slash, any
    // other query and a repeated format=json are all refused.
    const Case cases[] = {
        {"https://lumivane.online/sub/" + uuid, uuid},
        {"https://lumivane.online/sub/" + upperUuid + "?format=json", uuid},
        {"https://LUMIVANE.online:443/sub/" + uuid, uuid},
        {"https://lumivane.online/sub/" + uuid + "?", uuid},
        {"http://lumivane.online/sub/" + uuid, std::nullopt},
        {"https://other.example/sub/" + uuid, std::nullopt},
        {"https://lumivane.online:8443/sub/" + uuid, std::nullopt},
        {"https://user@lumivane.online/sub/" + uuid, std::nullopt},
        {"https://lumivane.online/sub/" + uuid + "#", std::nullopt},
        {"https://lumivane.online/sub/" + uuid + "/", std::nullopt},
        {"https://lumivane.online/x/" + uuid, std::nullopt},
        {"https://lumivane.online/sub/not-a-uuid", std::nullopt},
        {"https://lumivane.online/sub/" + uuid + "?format=json&x=1", std::nullopt},
        {"https://lumivane.online/sub/" + uuid + "?format=json&format=json", std::nullopt},
        {"https://lumivane.online/sub/" + uuid + "?format=yaml", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ownSubscriptionId(c.link), c.id) << c.link;
    // The second argument replaces the expected host, so the same rules apply to another domain.
    EXPECT_EQ(ownSubscriptionId("https://test.example/sub/" + uuid, "test.example"), uuid);
}

TEST(ConnectLink, ConnectLinksBecomeTheOwnSubscriptionLink) {
    struct Case {
        std::string link;
        std::optional<std::string> own;
    };
    // These rules differ from ownSubscriptionId. For connect2 an explicit :443 is refused while an
    // extra query such as utm is ignored. For the custom scheme only an empty query passes. The
    // path must be connect2 on https and connect on the custom scheme.
    const Case cases[] = {
        {"lumivane://connect/" + upperUuid, ownLink},
        {"lumivane://connect/" + uuid + "?", ownLink},
        {"https://lumivane.online/connect2/" + uuid, ownLink},
        {"https://lumivane.online/connect2/" + uuid + "?utm=x", ownLink},
        {"https://lumivane.online:443/connect2/" + uuid, std::nullopt},
        {"https://me@lumivane.online/connect2/" + uuid, std::nullopt},
        {"https://lumivane.online/connect2/" + uuid + "#top", std::nullopt},
        {"https://other.example/connect2/" + uuid, std::nullopt},
        {"https://lumivane.online/connect/" + uuid, std::nullopt},
        {"lumivane://connect/" + uuid + "?x=1", std::nullopt},
        {"lumivane://connect/" + uuid + "/", std::nullopt},
        {"lumivane://open/" + uuid, std::nullopt},
        {"lumivane://connect/1234", std::nullopt},
        {"https://lumivane.online/sub/" + uuid, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subscriptionFromConnectLink(c.link), c.own) << c.link;
    // The result is itself an own subscription link.
    EXPECT_EQ(ownSubscriptionId(ownLink), uuid);
}

} // namespace
} // namespace lumivane
