#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivane::network {

// The outcome of one program run.
struct CommandResult {
    int status = -1;
    std::string output;
    bool ok() const { return status == 0; }
};

// The full path of a system program, looked up only in the system's own folders, never in a
// caller's PATH (the helper runs as root for an unprivileged caller). Empty when not found.
std::string systemProgram(std::string_view name);

// Runs `program` (a name looked up with systemProgram) with `arguments`, no shell, standard
// input from `input`, and waits for it. Standard output is returned; standard error is dropped
// (failures that are expected, such as deleting what is already gone, stay quiet).
CommandResult runCommand(std::string_view program, const std::vector<std::string>& arguments,
                         std::string_view input = {});

// One program to run: its name, arguments and standard input.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    std::string input;
};

// Runs `commands` side by side and waits for all: independent steps cost one program start
// instead of several in a row.
std::vector<CommandResult> runTogether(const std::vector<Command>& commands);

} // namespace lumivane::network
