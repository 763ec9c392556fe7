/*
 * Runs the WireGuard command over .conf fixture files and checks what it prints. On success it
 * prints one compact JSON line with an identity string and the canonical text of the
 * configuration. On failure it returns exit code 1, an empty out and a single message on standard
 * error. Fixtures are read as raw bytes from the directory named by LUMIVANE_TEST_FIXTURES, so
 * encodings and byte-order marks reach the command unchanged.
 */
#include "tool_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumivane::tool {
namespace {

// Reads a fixture whole, in binary mode. A file that cannot be opened fails the current test, but
// the function still returns an empty string and the test carries on.
std::string fixture(const std::string& name) {
    const auto path = std::filesystem::path(LUMIVANE_TEST_FIXTURES) / "wireguard" / name;
    std::ifstream stream(path, std::ios::binary);
    EXPECT_TRUE(stream) << path;
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(WireGuardCommand, PrintsIdentityAndCanonicalTextAsCompactJson) {
    const auto result = wireguardCommand(fixture("minimal.conf"));
    EXPECT_EQ(result.exitCode, 0);
    // The canonical text is escaped inside the JSON string, with newlines written as \n and a
    // blank line before [Peer]. Only the line as a whole ends in a real newline.
    EXPECT_EQ(result.out, R"({"identity":"N4lFRKv2fyj-RmbulH6zxT63lwH7f0K0gzBY8TibDKY",)"
                          R"("canonicalText":"[Interface]\nPrivateKey = )"
                          R"(x5bTfG1JHo8MbpuD7tNMFcDzd/nw88uzIW+793baYyU=\n)"
                          R"(Address = 10.0.0.2/32\n\n[Peer]\nPublicKey = )"
                          R"(aYdQoJuTQzd0bwlzRIFn82TK4TLi+LMnrkkT5bVEUCk=\n)"
                          R"(AllowedIPs = 0.0.0.0/0\nEndpoint = vpn.example.com:51820\n"})"
                          "\n");
    EXPECT_EQ(result.err, "");
}

// Files as Windows editors and PowerShell save them print what the plain file prints.
TEST(WireGuardCommand, ReadsFilesSavedOnWindows) {
    const auto plain = wireguardCommand(fixture("minimal.conf"));
    // Each of these must decode to the same configuration as the plain file. Because out is
    // compared in full, the identity has to match too.
    for (const char* name :
         {"windows-utf8-bom.conf", "windows-utf16le.conf", "windows-utf16be.conf"}) {
        const auto result = wireguardCommand(fixture(name));
        EXPECT_EQ(result.exitCode, 0) << name;
        EXPECT_EQ(result.out, plain.out) << name;
        EXPECT_EQ(result.err, "") << name;
    }
}

// Each failure must give exit code 1, leave out empty and produce its own message.
TEST(WireGuardCommand, FormatErrorGoesToStandardErrorOnly) {
    // A script hook is refused by name rather than ignored. Empty input fails the structure check.
    // An invalid byte, and a UTF-16 file with one stray trailing byte, both fail as general format
    // errors.
    const struct {
        const char* name;
        std::string input;
        std::string err;
    } cases[] = {
        {"script hook", fixture("script-hook.conf"),
         "Поле PostUp не поддерживается. Скрипты и расширения конфигурации не выполняются.\n"},
        {"empty input", "", "Нужны Interface с ключом и адресом и хотя бы один Peer.\n"},
        {"not UTF-8", fixture("minimal.conf") + "# \xFF\xFE\n",
         "Некорректный формат .conf WireGuard.\n"},
        {"UTF-16 cut in the middle of a character", fixture("windows-utf16le.conf") + "#",
         "Некорректный формат .conf WireGuard.\n"},
    };
    for (const auto& c : cases) {
        const auto result = wireguardCommand(c.input);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
}

} // namespace
} // namespace lumivane::tool
