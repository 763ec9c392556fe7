#include "tool_commands.h"

#include <gtest/gtest.h>

namespace lumivane::tool {
namespace {

const std::string id = "b831381d-6324-4d53-ad4f-8cda48b30811";
const std::string reality = "vless://" + id + "@a.example:443?security=reality&pbk=K&sni=s#%D0%90";
const std::string plain = "vless://" + id + "@b.example:80";
const std::string realityOutbound =
    R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443,)"
    R"("users":[{"id":")" +
    id +
    R"(","encryption":"none"}]}]},"streamSettings":{"network":"tcp",)"
    R"("security":"reality","realitySettings":{"serverName":"s","fingerprint":"chrome",)"
    R"("publicKey":"K","shortId":"","spiderX":"/"}}})";

TEST(SubscriptionCommand, PrintsTheSavedFormOfEveryNode) {
    const std::string json =
        R"([{"remarks":"Б","protocol":"vless","settings":{"vnext":[{"address":"c","port":1,"users":[{"id":")" +
        id + R"("}]}]}}])";
    struct Case {
        std::string input;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {reality + "\n" + plain, 0,
         R"([{"uri":")" + reality + R"(","name":"А"},{"uri":")" + plain +
             R"(","name":"b.example"}])" + "\n",
         ""},
        {json, 0,
         R"([{"uri":"vless://)" + id +
             R"(@c:1#%D0%91","name":"Б","outbound":{"tag":"proxy","protocol":"vless",)"
             R"("settings":{"vnext":[{"address":"c","port":1,"users":[{"id":")" +
             id +
             R"(","encryption":"none"}]}]},"streamSettings":{"network":"tcp","security":"none"}}}])" +
             "\n",
         ""},
        {"", 1, "", "В подписке нет серверов\n"},
        {"\xff\xfe garbage", 1, "", "Нужна JSON-подписка Xray, VLESS-ссылка или Base64-подписка\n"},
        {plain + "\n" + "vless://" + id + "@b.example:80#\xff", 1, "",
         "Некорректная ссылка: недопустимый символ\n"},
    };
    for (const auto& c : cases) {
        const auto result = subscriptionCommand(c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.input;
        EXPECT_EQ(result.out, c.out) << c.input;
        EXPECT_EQ(result.err, c.err) << c.input;
    }
}

TEST(OutboundsCommand, PrintsEachEncryptedOutboundOrItsError) {
    const auto mixed = outboundsCommand(reality + "\n" + plain);
    EXPECT_EQ(mixed.exitCode, 0);
    EXPECT_EQ(mixed.out,
              "[" + realityOutbound +
                  R"(,{"error":"Сервер не шифрует VPN-соединение. Выберите профиль с TLS, )"
                  R"(Reality или шифрованием VLESS."}])" +
                  "\n");
    EXPECT_EQ(mixed.err, "");

    const auto refused = outboundsCommand("[1]");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Неподдерживаемый JSON подписки Xray\n");
}

} // namespace
} // namespace lumivane::tool
