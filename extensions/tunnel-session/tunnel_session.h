#pragma once

#include "direct_request.h"
#include "host_channel.h"
#include "network_privileges.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace lumivane::extension {

// A tunnel extension's side of the host's socket, as every Linux extension keeps it: frames
// are read and checked, the first "start" starts the tunnel once, the setup's slow first part
// runs beside the event loop, every privileged step goes through one helper, and "stop" (or the
// host going away, or SIGTERM) tears the steps down and ends the process. What the tunnel
// itself is, the subclass says.
class TunnelSession : public HostChannel {
public:
    using PrivilegesFactory = std::function<std::unique_ptr<network::NetworkPrivileges>()>;

    // `logName` prefixes what goes to stderr ("vless extension").
    TunnelSession(QLocalSocket& socket, PrivilegesFactory privileges,
                  DirectRequestSettings requestSettings, const char* logName);
    ~TunnelSession() override;

    // Undoes the tunnel's steps and ends the event loop with `status`; once a preparation under
    // way is done.
    void finish(int status = 0);

protected:
    // The host's first "start"; a later one is ignored: the host starts a new process for
    // another configuration.
    virtual void start(const Json& providerConfiguration) = 0;
    virtual void message(std::int64_t id, const std::string& data) = 0;
    // On the preparation thread; the only code touching the tunnel meanwhile. A Russian
    // sentence for the user when it fails.
    virtual std::optional<std::string> prepare() = 0;
    // The setup's remaining steps, on the event loop; a Russian sentence when one fails.
    virtual std::optional<std::string> bringUp() = 0;
    // The setup has passed.
    virtual void cameUp() = 0;
    // Before the teardown step of `finish`.
    virtual void finishing() {}

    // Runs prepare() beside the event loop, then bringUp() on it unless a stop came meanwhile.
    void prepareAside();
    // Up, or ended with `failure` sent to the host.
    void broughtUp(const std::optional<std::string>& failure);
    // The privileges are opened here, on the preparation thread; false when they were refused.
    bool openPrivileges();
    bool step(const Json& request, Json* answer = nullptr);
    // A control request made by this process: with the tunnel up it goes through the tunnel.
    void performControlRequest(std::int64_t id, const Json& parsed);
    // Waits for the preparation thread; a subclass calls it first in its destructor, so the
    // thread ends before the members it reads go.
    void joinPreparation();

    bool up() const { return up_; }

private:
    void handle(frames::HostFrame& frame) override;
    void endBroken(int status) override { finish(status); }
    bool ending() const override { return finished_; }
    void prepared(const std::optional<std::string>& failure);

    PrivilegesFactory makePrivileges_;
    bool started_ = false;
    bool up_ = false;
    bool finished_ = false;
    // While `preparation_` runs only it touches the tunnel's plan and the privileges; a stop
    // meanwhile waits in `pendingFinish_`.
    bool preparing_ = false;
    std::optional<int> pendingFinish_;
    std::thread preparation_;
    std::unique_ptr<network::NetworkPrivileges> privileges_;
    DirectRequest requests_;
};

} // namespace lumivane::extension
