/*
 * Checks MethodChannel over a Messenger that links an app end and a host end. Calls carry a method
 * and arguments through the codec, and replies come back as values or as ChannelError and
 * NotImplementedError, with call and reply both delivered through the event loop. The fixture
 * opens one channel name on each end; tests set a handler on one side, invoke from the other, and
 * wait with await or processUntil. A handler answers through a MethodResult that may be kept and
 * answered later; only the first answer counts, and a dropped result still yields a reply.
 */
#include "common/errors.h"
#include "common/method_channel.h"
#include "support/await.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using test::await;

class MethodChannelTest : public ::testing::Test {
protected:
    // Both channels share one name but sit on opposite ends, so a call from either one reaches the
    // other's handler.
    Messenger messenger;
    MethodChannel app{messenger.app(), QStringLiteral("online.lumivane/vpn")};
    MethodChannel host{messenger.host(), QStringLiteral("online.lumivane/vpn")};
};

TEST_F(MethodChannelTest, CallCarriesMethodAndArgumentsAndReturnsTheValue) {
    MethodCall seen;
    host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        seen = call;
        result.success(Json{{"state", "connected"}, {"n", 3}});
    });
    const Json reply = await(app.invokeMethod("status", Json{{"killSwitch", true}}));
    EXPECT_EQ(seen.method, "status");
    EXPECT_EQ(seen.arguments, (Json{{"killSwitch", true}}));
    EXPECT_EQ(reply, (Json{{"state", "connected"}, {"n", 3}}));
}

TEST_F(MethodChannelTest, ErrorReplyBecomesChannelError) {
    host.setMethodCallHandler([](const MethodCall&, MethodResult result) {
        // An error reply keeps its code as ChannelError::code and its message as what(), including
        // non-ASCII text.
        result.error("busy", "Дождитесь настройки VPN");
    });
    try {
        await(app.invokeMethod("connect"));
        FAIL() << "expected an error reply";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "busy");
        EXPECT_STREQ(e.what(), "Дождитесь настройки VPN");
    }
}

TEST_F(MethodChannelTest, NotImplementedWithoutHandlerOrWhenTheHandlerSaysSo) {
    // Having no handler, a handler that calls notImplemented, and a cleared handler all reach the
    // caller as NotImplementedError.
    EXPECT_THROW(await(app.invokeMethod("status")), NotImplementedError);
    host.setMethodCallHandler(
        [](const MethodCall&, MethodResult result) { result.notImplemented(); });
    EXPECT_THROW(await(app.invokeMethod("status")), NotImplementedError);
    host.clearMethodCallHandler();
    EXPECT_THROW(await(app.invokeMethod("status")), NotImplementedError);
}

TEST_F(MethodChannelTest, NeitherCallNorReplyIsDeliveredSynchronously) {
    bool handled = false;
    host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handled = true;
        result.success(1);
    });
    bool replied = false;
    // Right after invokeMethod returns, neither the handler nor the reply callback may have run;
    // both run only once events are processed.
    auto task = app.invokeMethod("status");
    task.then([&](Json) { replied = true; });
    EXPECT_FALSE(handled);
    EXPECT_FALSE(replied);
    EXPECT_TRUE(test::processUntil([&] { return replied; }));
    EXPECT_TRUE(handled);
}

TEST_F(MethodChannelTest, OnlyTheFirstAnswerCounts) {
    host.setMethodCallHandler([](const MethodCall&, MethodResult result) {
        result.success("first");
        result.error("late", "ignored");
        result.success("second");
        result.notImplemented();
    });
    int replies = 0;
    Json value;
    app.invokeMethod("x").then([&](Json v) {
        ++replies;
        value = std::move(v);
    });
    // After the first reply arrives, the remaining events are drained so that any second delivery
    // would show in the count.
    test::processUntil([&] { return replies > 0; });
    test::drainEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(value, "first");
}

TEST_F(MethodChannelTest, AnswerLaterFromTheSavedHandle) {
    std::optional<MethodResult> pending;
    // The MethodResult is copied out of the handler, and the copy can still answer after the
    // handler has returned.
    host.setMethodCallHandler([&](const MethodCall&, MethodResult result) { pending = result; });
    bool replied = false;
    app.invokeMethod("connect").then([&](Json) { replied = true; });
    ASSERT_TRUE(test::processUntil([&] { return pending.has_value(); }));
    // Draining events first shows that no reply goes out until the saved handle answers.
    test::drainEvents();
    EXPECT_FALSE(replied);
    pending->success(nullptr);
    EXPECT_TRUE(test::processUntil([&] { return replied; }));
}

TEST_F(MethodChannelTest, ADroppedCallIsStillAnsweredOnce) {
    // The handler lets its MethodResult go without answering; the caller still gets a single
    // ChannelError with code no_reply.
    host.setMethodCallHandler([](const MethodCall&, MethodResult) {});
    try {
        await(app.invokeMethod("status"));
        FAIL() << "expected an error reply";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "no_reply");
    }
}

TEST_F(MethodChannelTest, AsyncHandlerMapsFailuresToReplies) {
    // Failures from the coroutine become replies: a ChannelError keeps its code and message,
    // NotImplementedError stays not implemented, and any other exception becomes code "error".
    host.setAsyncMethodCallHandler([](MethodCall call) -> QCoro::Task<Json> {
        if (call.method == "ok")
            co_return Json{{"echo", call.arguments}};
        if (call.method == "refuse")
            throw ChannelError("lumivane", "Не удалось открыть VPN-сессию");
        if (call.method == "unknown")
            throw NotImplementedError(call.method);
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(await(app.invokeMethod("ok", 5)), (Json{{"echo", 5}}));
    try {
        await(app.invokeMethod("refuse"));
        FAIL();
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "lumivane");
        EXPECT_STREQ(e.what(), "Не удалось открыть VPN-сессию");
    }
    EXPECT_THROW(await(app.invokeMethod("unknown")), NotImplementedError);
    try {
        await(app.invokeMethod("other"));
        FAIL();
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "error");
    }
}

TEST_F(MethodChannelTest, ValuesThatCannotCrossFailAtTheBoundary) {
    // Arguments that cannot be encoded throw CodecError in the caller, while a reply that cannot
    // be encoded reaches the caller as ChannelError with code "codec".
    EXPECT_THROW(await(app.invokeMethod("connect", Json::binary({1}))), CodecError);
    host.setMethodCallHandler(
        [](const MethodCall&, MethodResult result) { result.success(Json(std::string("\xff"))); });
    try {
        await(app.invokeMethod("status"));
        FAIL();
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "codec");
    }
}

TEST_F(MethodChannelTest, HostCallsTheAppOnAnotherChannel) {
    // A second channel name on the same Messenger has its own handlers, and calls may go from host
    // to app as well.
    MethodChannel trayApp(messenger.app(), QStringLiteral("online.lumivane/tray"));
    MethodChannel trayHost(messenger.host(), QStringLiteral("online.lumivane/tray"));
    std::string seen;
    trayApp.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        seen = call.method;
        result.success(nullptr);
    });
    EXPECT_EQ(await(trayHost.invokeMethod("startVless")), Json(nullptr));
    EXPECT_EQ(seen, "startVless");
    // The vpn channel on the app side has no handler: calls from the host are not implemented.
    EXPECT_THROW(await(host.invokeMethod("status")), NotImplementedError);
}

TEST_F(MethodChannelTest, RawGarbageOnTheChannelIsAnsweredWithAnError) {
    host.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success(1); });
    std::optional<std::optional<message_codec::Bytes>> reply;
    // Bytes the codec cannot read are sent straight through the messenger; the host still answers,
    // with an envelope whose first element is "bad_message".
    messenger.app().send(QStringLiteral("online.lumivane/vpn"), message_codec::Bytes{0xff, 0x01},
                         [&](std::optional<message_codec::Bytes> r) { reply = std::move(r); });
    ASSERT_TRUE(test::processUntil([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->has_value());
    const Json envelope = message_codec::decode(**reply);
    EXPECT_EQ(envelope.at(0), "bad_message");
}

} // namespace
} // namespace lumivane
