/*
 * Plays the host side of a method channel for tests: each incoming call is recorded, then answered
 * by the first rule that applies, which is asynchronous work, then a hold that parks the result
 * until release, then the scripted reply, and otherwise not-implemented. The setters only change
 * maps that the call handler reads as each call arrives, so scripting between calls affects later
 * answers only.
 */
#include "support/scripted_host.h"

#include "common/errors.h"

#include <algorithm>

namespace lumivane::test {
namespace {

// Awaits the work and sends its value; a ChannelError keeps its own code, and any other exception
// becomes a "failed" error with its message. The handler does not await this task.
QCoro::Task<void> answerWhenDone(ScriptedHost::Work work, Json arguments, MethodResult result) {
    try {
        auto running = work(std::move(arguments));
        const Json value = co_await std::move(running);
        result.success(value);
    } catch (const ChannelError& e) {
        result.error(e.code, e.what());
    } catch (const std::exception& e) {
        result.error("failed", e.what());
    }
}

} // namespace

ScriptedHost::ScriptedHost(MessengerEndpoint& endpoint, const QString& channel)
    : channel_(endpoint, channel) {
    // The hook runs before the answer is chosen, so an answer that depends on state the hook
    // changes already sees the change.
    channel_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
        calls_.push_back(call);
        if (const auto hook = hooks_.find(call.method); hook != hooks_.end())
            hook->second();
        if (const auto work = work_.find(call.method); work != work_.end()) {
            answerWhenDone(work->second, call.arguments, std::move(result));
            return;
        }
        if (holding_[call.method]) {
            held_[call.method].push_back(std::move(result));
            return;
        }
        answer(call.method, result);
    });
}

void ScriptedHost::reply(const std::string& method, Json value) {
    script_[method] = Answer{Answer::Kind::Value, std::move(value), {}, {}};
}

void ScriptedHost::fail(const std::string& method, const std::string& code,
                        const std::string& message) {
    script_[method] = Answer{Answer::Kind::Error, nullptr, code, message};
}

// Dropping the entry makes answer() fall back to the not-implemented reply.
void ScriptedHost::notImplemented(const std::string& method) {
    script_.erase(method);
}

void ScriptedHost::hold(const std::string& method) {
    holding_[method] = true;
}

void ScriptedHost::onCall(const std::string& method, std::function<void()> hook) {
    hooks_[method] = std::move(hook);
}

void ScriptedHost::release(const std::string& method) {
    holding_[method] = false;
    // The parked results are moved out and the entry erased before answering, so nothing stays
    // parked for the method once the replies go out.
    auto results = std::move(held_[method]);
    held_.erase(method);
    for (const auto& result : results)
        answer(method, result);
}

void ScriptedHost::perform(const std::string& method, Work work) {
    work_[method] = std::move(work);
}

void ScriptedHost::answer(const std::string& method, const MethodResult& result) const {
    const auto it = script_.find(method);
    if (it == script_.end()) {
        result.notImplemented();
        return;
    }
    switch (it->second.kind) {
    case Answer::Kind::Value:
        result.success(it->second.value);
        return;
    case Answer::Kind::Error:
        result.error(it->second.code, it->second.message);
        return;
    case Answer::Kind::NotImplemented:
        result.notImplemented();
        return;
    }
}

std::vector<std::string> ScriptedHost::methods() const {
    std::vector<std::string> names;
    for (const auto& call : calls_)
        names.push_back(call.method);
    return names;
}

// For example, after the calls status, connect, status, count("status") gives 2.
int ScriptedHost::count(const std::string& method) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const MethodCall& c) { return c.method == method; }));
}

} // namespace lumivane::test
