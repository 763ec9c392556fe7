#pragma once

#include "common/method_channel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumivane::test {

// The host's end of a channel, answering from a script and recording every call in order.
// Methods without a scripted answer get the not-implemented reply, as from a real host that
// does not know them.
class ScriptedHost {
public:
    ScriptedHost(MessengerEndpoint& endpoint, const QString& channel);

    void reply(const std::string& method, Json value);
    void fail(const std::string& method, const std::string& code, const std::string& message);
    void notImplemented(const std::string& method);
    // Holds the answers to `method` until release() is called.
    void hold(const std::string& method);
    void release(const std::string& method);
    // Runs `hook` when a call of `method` arrives, before it is answered: a host whose state
    // changes with the call (a "connect" after which "status" reports "connected").
    void onCall(const std::string& method, std::function<void()> hook);
    // Answers `method` with what `work` gives for the call's arguments, when it is done: a
    // host that does real work (a request to a backend on loopback). A ChannelError becomes
    // that error reply, any other failure a "failed" one.
    using Work = std::function<QCoro::Task<Json>(Json arguments)>;
    void perform(const std::string& method, Work work);

    MethodChannel& channel() { return channel_; }

    const std::vector<MethodCall>& calls() const { return calls_; }
    std::vector<std::string> methods() const;
    int count(const std::string& method) const;

private:
    struct Answer {
        enum class Kind { Value, Error, NotImplemented } kind = Kind::NotImplemented;
        Json value;
        std::string code;
        std::string message;
    };
    void answer(const std::string& method, const MethodResult& result) const;

    MethodChannel channel_;
    std::map<std::string, Answer> script_;
    std::map<std::string, std::vector<MethodResult>> held_;
    std::map<std::string, bool> holding_;
    std::map<std::string, std::function<void()>> hooks_;
    std::map<std::string, Work> work_;
    std::vector<MethodCall> calls_;
};

} // namespace lumivane::test
