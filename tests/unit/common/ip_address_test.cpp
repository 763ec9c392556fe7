/*
 * Checks IpAddress parsing and printing. Accepted IPv4 and IPv6 literals must print in canonical
 * form and parse back to an equal value, a list of near-miss texts must all be refused, and the
 * family-specific parsers must report the family and raw bytes.
 */
#include "common/ip_address.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(IpAddress, AcceptsLiteralsAndWritesTheCanonicalForm) {
    // Canonical IPv6 is lowercase, drops leading zeros, and folds only a run of two or more zero
    // groups into "::"; a trailing IPv4 part stays dotted only after ::ffff:, and any other prefix
    // prints it as two hex groups.
    const std::pair<const char*, const char*> cases[] = {
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"192.168.1.10", "192.168.1.10"},
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"}, // first longest run
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},                 // one zero: no "::"
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::1:2:3:4:5:6:7", "0:1:2:3:4:5:6:7"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"::ffff:c000:201", "::ffff:192.0.2.1"},
        {"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
    };
    for (const auto& [text, canonical] : cases) {
        const auto address = IpAddress::parse(text);
        ASSERT_TRUE(address) << text;
        EXPECT_EQ(address->toString(), canonical) << text;
        // Parsing the canonical text again must give an equal address, so toString never writes a
        // form the parser refuses.
        EXPECT_EQ(IpAddress::parse(canonical), address) << text;
    }
}

TEST(IpAddress, RefusesAnythingButTheBareAddress) {
    // Refused forms include leading zeros, hex or signed parts, surrounding spaces, brackets, zone
    // suffixes, more than one "::", a "::" that stands for no zero group, and an IPv4 part
    // anywhere but the last 32 bits.
    const char* cases[] = {
        "",
        "1.2.3",
        "1.2.3.4.5",
        "256.1.1.1",
        "01.2.3.4",
        "1.2.3.04",
        "1..2.3",
        "1.2.3.4 ",
        " 1.2.3.4",
        "1.2.3.-4",
        "0x1.2.3.4",
        "1.2.3.4.",
        "1234.1.1.1",
        ":",
        ":::",
        "1:::2",
        ":1::2",
        "1::2:",
        "1:2:3:4:5:6:7:8:9",
        "1::2::3",
        "12345::",
        "g::1",
        "[::1]",
        "::1%eth0",
        "1:2:3:4:5:6:7:1.2.3.4",
        "::1.2.3",
        "1.2.3.4::",
        "::ffff:1.2.3.256",
        "1:2:3:4:5:6:7:8::",
        "::1:2:3:4:5:6:7:8",
    };
    for (const char* text : cases)
        EXPECT_FALSE(IpAddress::parse(text)) << text;
}

TEST(IpAddress, FamilyAndBytes) {
    const auto v4 = IpAddress::parseV4("10.0.0.255");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->family(), IpAddress::Family::V4);
    EXPECT_EQ(v4->bytes(), std::string_view("\x0a\x00\x00\xff", 4));
    const auto v6 = IpAddress::parseV6("::102:304");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->family(), IpAddress::Family::V6);
    // The IPv6 form is 16 bytes in network order: twelve zeros, then the four bytes written as
    // 102:304.
    EXPECT_EQ(v6->bytes(), std::string(12, '\0') + "\x01\x02\x03\x04");
    // Each family parser accepts only its own family, even when the other parser would accept the
    // text.
    EXPECT_FALSE(IpAddress::parseV4("::1"));
    EXPECT_FALSE(IpAddress::parseV6("1.2.3.4"));
}

} // namespace
} // namespace lumivane
