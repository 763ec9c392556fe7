#include "tool_commands.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage = "usage: lumivane-tool subscription|outbounds|wireguard [FILE]  (FILE "
                              "absent or -: standard input)\n";

int badUsage() {
    std::cerr << usage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3)
        return badUsage();
    const std::string_view command = argv[1];
    lumivane::tool::CommandResult (*run)(const std::string&) = nullptr;
    if (command == "subscription")
        run = lumivane::tool::subscriptionCommand;
    else if (command == "outbounds")
        run = lumivane::tool::outboundsCommand;
    else if (command == "wireguard")
        run = lumivane::tool::wireguardCommand;
    else
        return badUsage();

    std::string input;
    const std::string_view file = argc == 3 ? argv[2] : "-";
    if (file == "-") {
        std::ostringstream buffer;
        buffer << std::cin.rdbuf();
        input = buffer.str();
        if (std::cin.bad())
            return badUsage();
    } else {
        std::ifstream stream{std::string(file), std::ios::binary};
        if (!stream)
            return badUsage();
        input.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        if (stream.bad())
            return badUsage();
    }

    const auto result = run(input);
    std::cout << result.out;
    std::cerr << result.err;
    std::cout.flush();
    return result.exitCode;
}
