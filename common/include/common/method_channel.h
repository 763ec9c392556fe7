#pragma once

#include "common/json.h"
#include "common/messenger.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

namespace lumivane {

struct MethodCall {
    std::string method;
    Json arguments; // null when the caller sent none
};

// The answer handle of one incoming call. Copies share one answer: the first of success,
// error or notImplemented is sent, later ones are ignored, and a call left unanswered when the
// last copy goes away is answered with the error "no_reply".
class MethodResult {
public:
    void success(const Json& value = nullptr) const;
    void error(const std::string& code, const std::string& message,
               const Json& details = nullptr) const;
    void notImplemented() const;
    bool answered() const;

private:
    friend class MethodChannel;
    struct State;
    explicit MethodResult(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// A named channel of method calls over a messenger endpoint, encoded with the standard message
// codec in both directions.
class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall&, MethodResult)>;
    // A coroutine handler: its value is the success reply; ChannelError becomes an error reply,
    // NotImplementedError the not-implemented reply, any other failure the error "error".
    using AsyncHandler = std::function<QCoro::Task<Json>(MethodCall)>;

    MethodChannel(MessengerEndpoint& endpoint, QString name);

    const QString& name() const { return name_; }

    // Fails with ChannelError for an error reply, NotImplementedError when the other side has
    // no handler or does not know the method, CodecError when a value cannot cross.
    QCoro::Task<Json> invokeMethod(const std::string& method, const Json& arguments = nullptr);

    void setMethodCallHandler(Handler handler);
    void setAsyncMethodCallHandler(AsyncHandler handler);
    void clearMethodCallHandler();

private:
    MessengerEndpoint* endpoint_;
    QString name_;
};

} // namespace lumivane
