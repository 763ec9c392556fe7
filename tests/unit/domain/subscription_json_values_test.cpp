#include "domain/subscription_parser.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lumivane {
namespace {

namespace m = subscription_messages;

// A configuration with one VLESS outbound: `extra` goes into the outbound's TLS settings,
// which are kept, and `skipped` into its routing, which is only checked as JSON.
std::string configuration(const std::string& extra, const std::string& skipped = "0") {
    return R"({"routing":)" + skipped +
           R"(,"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a.example",)"
           R"("port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811"}]}]},)"
           R"("streamSettings":{"security":"tls","tlsSettings":{"serverName":"s.example",)"
           R"("extra":)" +
           extra + "}}}]}";
}

std::string nested(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

// The TLS setting "extra" as the node keeps it, or the message of the refusal.
std::string keptExtra(std::string_view text, std::size_t readableAfter = 0) {
    try {
        const auto nodes = parseSubscription(text, readableAfter);
        const Json& extra =
            (*nodes.at(0).storedOutbound())["streamSettings"]["tlsSettings"]["extra"];
        std::string type = extra.is_number_unsigned()  ? "unsigned "
                           : extra.is_number_integer() ? "integer "
                           : extra.is_number_float()   ? "float "
                                                       : "";
        return type + extra.dump();
    } catch (const FormatError& error) {
        return error.what();
    }
}

// Texts on which JSON readers commonly differ: every one is read exactly as before, in the
// members that are kept as in those only checked.
TEST(ParseSubscriptionJson, ValuesAndRefusalsAtTheEdges) {
    const std::pair<std::string, std::string> cases[] = {
        // The TLS settings are at the fifth level; the limit is 128.
        {configuration(nested(123)), nested(123)},
        {configuration(nested(124)), m::badJson},
        {configuration("0", nested(127)), "unsigned 0"},
        {configuration("0", nested(128)), m::badJson},
        // Numbers keep the type they had: "-0" is a signed zero, integers past 64 bits are
        // floating, out-of-range floating numbers are refused.
        {configuration("-0"), "integer 0"},
        {configuration("-0.0"), "float -0.0"},
        {configuration("[0,-0]"), "[0,0]"},
        {configuration("-9223372036854775808"), "integer -9223372036854775808"},
        {configuration("18446744073709551615"), "unsigned 18446744073709551615"},
        {configuration("18446744073709551616"), "float 1.8446744073709552e+19"},
        {configuration("0", "18446744073709551616"), "unsigned 0"},
        {configuration("0", "-0"), "unsigned 0"},
        {configuration("1e400"), m::badJson},
        {configuration("0", "1e400"), m::badJson},
        {configuration("2.5e-3"), "float 0.0025"},
        // Escapes and UTF-8 in strings.
        {configuration(R"("\ud83d\ude00 \u00e9 \/")"), "\"😀 é /\""},
        {configuration(R"("\ud800")"), m::badJson},
        {configuration(R"("\udc00")"), m::badJson},
        {configuration("0", R"("\ud800")"), m::badJson},
        {configuration("\"\xed\xa0\x80\""), m::badJson},          // an encoded surrogate
        {configuration("\"\xc0\x80\""), m::badJson},              // an overlong form
        {configuration("0", "\"\xf4\x90\x80\x80\""), m::badJson}, // past U+10FFFF
        {configuration("\"a\tb\""), m::badJson},                  // a raw control character
        {configuration("0", "01"), m::badJson},
        {configuration("0", "[1,]"), m::badJson},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(keptExtra(text), expected) << text.substr(0, 300);
}

// A text with room behind it is read where it lies, and what the room holds is never read as
// part of it: each text below is cut short of a whole configuration, with the rest of it (and
// more closing brackets) right behind it, where reading on would complete a number, an atom, a
// string, an escape or the document.
TEST(ParseSubscriptionJson, BytesBehindTheTextAreNeverPartOfIt) {
    const std::string whole =
        configuration(R"([123,true,"a\u00e9b",-1.5e3,null,{"k":false}])") + "\n ";
    const std::string behind = "]}]}]}" + std::string(64, ' ');
    for (std::size_t cut = whole.size() - 60; cut <= whole.size(); ++cut) {
        const std::string memory = whole + behind;
        const std::string_view text(memory.data(), cut);
        const std::string copied = keptExtra(text);
        EXPECT_EQ(keptExtra(text, memory.size() - cut), copied) << text;
        if (cut >= whole.size() - 2)
            EXPECT_EQ(copied, R"([123,true,"aéb",-1500.0,null,{"k":false}])");
        else
            EXPECT_EQ(copied, m::badJson) << text;
    }
}

} // namespace
} // namespace lumivane
