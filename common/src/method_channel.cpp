/*
 * Layers named method calls over a messenger channel. invokeMethod encodes [method, arguments],
 * sends it, and turns the reply into a Json result or a thrown error. setMethodCallHandler decodes
 * incoming calls and gives the handler a MethodResult to answer with. Copies of a MethodResult
 * share one State, whose atomic flag lets only the first success, error or notImplemented through,
 * and whose destructor sends a no_reply error if nobody answered. setAsyncMethodCallHandler adapts
 * a coroutine handler by answering when its task finishes.
 */
#include "common/method_channel.h"

#include "common/async.h"
#include "common/errors.h"

#include <atomic>

namespace lumivane {

// Envelopes, both encoded with the message codec:
//   call:    [method, arguments]
//   success: [value]
//   error:   [code, message, details]
// and "nothing" from the messenger for not-implemented.

struct MethodResult::State {
    explicit State(MessengerEndpoint::Reply r) : reply(std::move(r)) {}
    // Runs when the last MethodResult sharing this state is gone. An unanswered call then gets a
    // no_reply error instead of hanging.
    ~State() {
        if (!done.exchange(true))
            reply(
                message_codec::encode(Json::array({"no_reply", "call was not answered", nullptr})));
    }

    bool claim() { return !done.exchange(true); }

    std::atomic<bool> done{false};
    MessengerEndpoint::Reply reply;
};

// Encoding happens before claiming, so a value the codec refuses does not use up the answer and
// turns into a codec error instead.
void MethodResult::success(const Json& value) const {
    message_codec::Bytes bytes;
    try {
        bytes = message_codec::encode(Json::array({value}));
    } catch (const CodecError& e) {
        error("codec", e.what());
        return;
    }
    if (state_->claim())
        state_->reply(std::move(bytes));
}

void MethodResult::error(const std::string& code, const std::string& message,
                         const Json& details) const {
    message_codec::Bytes bytes;
    try {
        bytes = message_codec::encode(Json::array({code, message, details}));
    } catch (const CodecError& e) {
        // If the details cannot be encoded, the error is sent without them, which keeps the
        // envelope's three-element shape.
        bytes = message_codec::encode(Json::array({"codec", e.what(), nullptr}));
    }
    if (state_->claim())
        state_->reply(std::move(bytes));
}

void MethodResult::notImplemented() const {
    if (state_->claim())
        state_->reply(std::nullopt);
}

bool MethodResult::answered() const {
    return state_->done.load();
}

MethodChannel::MethodChannel(MessengerEndpoint& endpoint, QString name)
    : endpoint_(&endpoint), name_(std::move(name)) {}

QCoro::Task<Json> MethodChannel::invokeMethod(const std::string& method, const Json& arguments) {
    // Encode before the first suspension: a value that cannot cross fails the caller at once.
    auto bytes = message_codec::encode(Json::array({method, arguments}));
    Completer<Json> reply;
    endpoint_->send(name_, std::move(bytes),
                    [reply, method](std::optional<message_codec::Bytes> r) mutable {
                        if (!r) {
                            reply.fail(NotImplementedError(method));
                            return;
                        }
                        try {
                            const Json envelope = message_codec::decode(*r);
                            // A single element means success and three mean an error. Anything
                            // else, including an error whose code or message is not a string,
                            // fails as a malformed envelope.
                            if (envelope.is_array() && envelope.size() == 1) {
                                reply.complete(envelope[0]);
                            } else if (envelope.is_array() && envelope.size() == 3 &&
                                       envelope[0].is_string() && envelope[1].is_string()) {
                                reply.fail(ChannelError(envelope[0].get<std::string>(),
                                                        envelope[1].get<std::string>()));
                            } else {
                                reply.fail(ChannelError("codec", "malformed reply envelope"));
                            }
                        } catch (const CodecError& e) {
                            reply.fail(ChannelError("codec", e.what()));
                        }
                    });
    co_return co_await reply;
}

void MethodChannel::setMethodCallHandler(Handler handler) {
    if (!handler) {
        clearMethodCallHandler();
        return;
    }
    endpoint_->setMessageHandler(
        name_, [handler = std::move(handler)](message_codec::Bytes message,
                                              MessengerEndpoint::Reply reply) {
            // The result is created before decoding, so a malformed call can still be answered
            // through it.
            MethodResult result(std::make_shared<MethodResult::State>(std::move(reply)));
            MethodCall call;
            try {
                const Json envelope = message_codec::decode(message);
                if (!envelope.is_array() || envelope.size() != 2 || !envelope[0].is_string()) {
                    result.error("bad_message", "malformed call envelope");
                    return;
                }
                call.method = envelope[0].get<std::string>();
                call.arguments = envelope[1];
            } catch (const CodecError& e) {
                result.error("bad_message", e.what());
                return;
            }
            handler(call, result);
        });
}

namespace {
// The catch clauses go from specific to general. ChannelError keeps its code, NotImplementedError
// becomes "nothing" on the wire, and any other std::exception is reported with code "error".
QCoro::Task<void> runAsync(MethodChannel::AsyncHandler handler, MethodCall call,
                           MethodResult result) {
    try {
        const Json value = co_await handler(std::move(call));
        result.success(value);
    } catch (const ChannelError& e) {
        result.error(e.code, e.what());
    } catch (const NotImplementedError&) {
        result.notImplemented();
    } catch (const std::exception& e) {
        result.error("error", e.what());
    }
}
} // namespace

void MethodChannel::setAsyncMethodCallHandler(AsyncHandler handler) {
    if (!handler) {
        clearMethodCallHandler();
        return;
    }
    setMethodCallHandler(
        [handler = std::move(handler)](const MethodCall& call, MethodResult result) {
            // The task is not awaited: the handler returns at once, and the result, moved into the
            // coroutine, is answered when the handler's task ends.
            runAsync(handler, call, std::move(result));
        });
}

void MethodChannel::clearMethodCallHandler() {
    // With the handler removed, the endpoint answers each later call with nothing, which the
    // caller sees as NotImplementedError.
    endpoint_->setMessageHandler(name_, nullptr);
}

} // namespace lumivane
