/*
 * Checks the subscription and outbounds commands end to end on text input, reading the exit code,
 * standard output and standard error of each call. subscriptionCommand prints one saved entry per
 * node with its link and display name, and for JSON input also the outbound the node was read
 * from. outboundsCommand prints the encrypted outbound built from each node, or an error object in
 * that node's place. Both commands can hand their output to a sink in pieces instead of returning
 * it, and a refused input writes nothing to the sink.
 */
#include "tool_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace lumivane::tool {
namespace {

// One user id shared by every link and by the expected JSON, so the expected strings can be built
// by concatenation.
const std::string id = "b831381d-6324-4d53-ad4f-8cda48b30811";
// A Reality link whose percent-encoded fragment is expected back as the node's decoded name.
const std::string reality = "vless://" + id + "@a.example:443?security=reality&pbk=K&sni=s#%D0%90";
// A link with no security parameters and no fragment: its name falls back to the host, and
// outboundsCommand refuses it as unencrypted.
const std::string plain = "vless://" + id + "@b.example:80";
// The outbound expected from reality. Fields the link does not give come out as fixed values: a
// tcp network, encryption none, an empty shortId, spiderX of a slash and a fingerprint.
const std::string realityOutbound =
    R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443,)"
    R"("users":[{"id":")" +
    id +
    R"(","encryption":"none"}]}]},"streamSettings":{"network":"tcp",)"
    R"("security":"reality","realitySettings":{"serverName":"s","fingerprint":"chrome",)"
    R"("publicKey":"K","shortId":"","spiderX":"/"}}})";

TEST(SubscriptionCommand, PrintsTheSavedFormOfEveryNode) {
    // A one-node JSON subscription. The command turns it back into a link whose fragment carries
    // the remark, and it keeps the outbound, adding encryption none and a tcp stream with no
    // security.
    const std::string json =
        R"([{"remarks":"Б","protocol":"vless","settings":{"vnext":[{"address":"c","port":1,"users":[{"id":")" +
        id + R"("}]}]}}])";
    struct Case {
        std::string input;
        int exitCode;
        std::string out;
        std::string err;
    };
    // On success only out is written, ending in one newline. Every refusal gives exit code 1, an
    // empty out and one line of error text. The last case shows that one bad link refuses the
    // whole list, even after a good one.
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
        // Called with the input alone, the command returns its whole output in out.
        const auto result = subscriptionCommand(c.input);
        // The input is streamed into each failure message so that a failing case can be told
        // apart.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.input;
        EXPECT_EQ(result.out, c.out) << c.input;
        EXPECT_EQ(result.err, c.err) << c.input;
    }
}

// The program passes a sink and writes what it gets as it comes: the pieces, joined, are exactly
// the output kept whole, for a list long enough to be cut into several pieces, and nothing goes
// to the sink for input that is refused.
TEST(SubscriptionCommand, OutputThroughASinkIsTheWholeOutputInPieces) {
    // 400 links, each padded with a 1000-character encryption value, so the output is longer than
    // the 3 × 64 KiB checked below and has to reach the sink in several pieces.
    std::string links;
    for (int i = 0; i < 400; ++i)
        links +=
            "vless://" + id + "@s" + std::to_string(i) +
            ".example:443?security=reality&pbk=K&sni=s&encryption=mlkem768x25519plus.native.0rtt." +
            std::string(1000, 'K') + "#%D0%90" + std::to_string(i) + "\n";
    // Both commands take the same three arguments (input, sink and a number left at 0), so one
    // loop checks the same rule for each.
    for (const auto command : {subscriptionCommand, outboundsCommand}) {
        // An empty sink makes the command keep the whole output in out; this is the reference the
        // pieces are compared with.
        const auto whole = command(links, {}, 0);
        ASSERT_EQ(whole.exitCode, 0);
        ASSERT_GT(whole.out.size(), 3 * 64 * 1024u);
        std::vector<std::string> pieces;
        const auto streamed = command(
            links, [&](std::string_view piece) { pieces.emplace_back(piece); }, 0);
        EXPECT_EQ(streamed.exitCode, 0);
        // With a sink, out and err stay empty, because everything went to the sink.
        EXPECT_EQ(streamed.out, "");
        EXPECT_EQ(streamed.err, "");
        EXPECT_GT(pieces.size(), 2u);
        std::string joined;
        for (const auto& piece : pieces)
            joined += piece;
        // Joined in arrival order, the pieces must match the whole output byte for byte: nothing
        // is dropped, repeated or reordered.
        EXPECT_EQ(joined, whole.out);

        // The sink must not have been called before the error was found, so a refusal leaves the
        // sink untouched.
        bool written = false;
        const auto refused = command(
            "vless://not-a-server", [&](std::string_view) { written = true; }, 0);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_FALSE(written);
    }
}

TEST(OutboundsCommand, PrintsEachEncryptedOutboundOrItsError) {
    // One encryptable link and one plain link. The plain node becomes an error object in its place
    // in the array, and the exit code stays 0 because at least the list itself was read.
    const auto mixed = outboundsCommand(reality + "\n" + plain);
    EXPECT_EQ(mixed.exitCode, 0);
    EXPECT_EQ(mixed.out,
              "[" + realityOutbound +
                  R"(,{"error":"Сервер не шифрует VPN-соединение. Выберите профиль с TLS, )"
                  R"(Reality или шифрованием VLESS."}])" +
                  "\n");
    EXPECT_EQ(mixed.err, "");

    // A JSON array whose entry is not an object is refused as a whole, with nothing on out.
    const auto refused = outboundsCommand("[1]");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Неподдерживаемый JSON подписки Xray\n");
}

} // namespace
} // namespace lumivane::tool
