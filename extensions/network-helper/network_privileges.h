#pragma once

#include "common/json.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>

namespace lumivane::network {

// How an extension asks for the privileged network steps. The answers are those of
// NetworkSteps::handle: {"ok": true, ...} or {"ok": false, "error": text}.
class NetworkPrivileges {
public:
    virtual ~NetworkPrivileges() = default;
    virtual Json request(const Json& request) = 0;
};

// Inside the calling process, when that already runs as root (CI, tests, a system service).
std::unique_ptr<NetworkPrivileges> directPrivileges();

// The helper program started through pkexec, spoken to over its standard input and output.
// The first answer may wait for the user to authenticate; later ones come at once. Ending the
// object closes the helper's input, which makes it undo everything and exit.
class HelperPrivileges final : public NetworkPrivileges {
public:
    // `command` is the program and its arguments ("pkexec", helper path).
    explicit HelperPrivileges(std::vector<std::string> command);
    ~HelperPrivileges() override;

    Json request(const Json& request) override;

private:
    bool running() const { return pid_ > 0; }
    void end();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    bool answeredOnce_ = false;
};

// The helper as installed, and the polkit action that lets pkexec start it.
struct HelperInstall {
    std::string helperPath;
    std::string actionId;
};

// Root: the steps in-process. Otherwise the helper through pkexec.
std::unique_ptr<NetworkPrivileges> openNetworkPrivileges(const HelperInstall& install);

// Whether this user may take the privileged steps: "enabled" (root, or polkit allows it without
// asking), "required" (polkit will ask for a password), "unknown" (pkexec, the helper or its
// polkit action is missing, or polkit does not answer).
std::string privilegeState(const HelperInstall& install);

} // namespace lumivane::network
