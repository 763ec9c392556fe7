/*
 * Checks that `userError` turns each kind of failure into one sentence. `ApiError` messages pass
 * through. A `FormatError` message passes through when it is plain text of at most 240 characters,
 * and is replaced when it holds JSON, a link or markup. `ChannelError` maps by code, falling back
 * to a code-specific sentence when its message is empty. Network and timeout errors share one
 * sentence. Anything else, including a thrown value that is not an exception, gets a generic
 * sentence.
 */
#include "common/errors.h"
#include "services/native_vpn.h"
#include "services/user_error.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane {
namespace {

TEST(UserErrorTest, OneSentencePerKindOfFailure) {
    // Shared by every `FormatError` case whose message is not shown to the user.
    const std::string subscriptionSentence =
        "Не удалось прочитать подписку. Проверьте ссылку или формат JSON.";
    const std::string internetSentence =
        "Не удалось загрузить данные. Проверьте интернет и повторите попытку.";
    // The longest message that is kept. The case with one more letter gets the subscription
    // sentence instead. Each letter takes two bytes, so a byte count would already reject this
    // one.
    std::string exactly240;
    for (int i = 0; i < 240; ++i)
        exactly240 += "ж"; // counted in characters, not bytes
    struct Case {
        std::exception_ptr failure;
        std::string expected;
    };
    const Case cases[] = {
        {std::make_exception_ptr(ApiError("Войдите заново", 401)), "Войдите заново"},
        {std::make_exception_ptr(FormatError("Неверная ссылка")), "Неверная ссылка"},
        {std::make_exception_ptr(FormatError("bad {\"a\":1}")), subscriptionSentence},
        {std::make_exception_ptr(FormatError("vless://x@y:1")), subscriptionSentence},
        {std::make_exception_ptr(FormatError("<html>")), subscriptionSentence},
        {std::make_exception_ptr(FormatError(exactly240)), exactly240},
        {std::make_exception_ptr(FormatError(exactly240 + "ж")), subscriptionSentence},
        {std::make_exception_ptr(ChannelError("vpn_setup", "Нужно разрешение")),
         "Нужно разрешение"},
        {std::make_exception_ptr(ChannelError("vpn_setup", "")),
         "Разрешите сетевое расширение Lumivane в настройках macOS."},
        {std::make_exception_ptr(ChannelError("denied", "x")),
         "Разрешите создание VPN для подключения."},
        {std::make_exception_ptr(ChannelError("network_down", "x")),
         "Не удалось связаться с Lumivane. Проверьте подключение и повторите попытку."},
        {std::make_exception_ptr(ChannelError("lumivane", "x")),
         "Не удалось подключиться к серверу. Выберите другой сервер или обновите подписку."},
        {std::make_exception_ptr(NetworkError("reset")), internetSentence},
        {std::make_exception_ptr(TimeoutError()), internetSentence},
        {std::make_exception_ptr(ConnectTimeoutError("no answer from the host: connect")),
         "Не удалось подключиться к серверу. Выберите другой сервер или обновите подписку."},
        {std::make_exception_ptr(NotImplementedError("x")),
         "Не удалось выполнить действие. Повторите попытку."},
        {std::make_exception_ptr(42), "Не удалось выполнить действие. Повторите попытку."},
    };
    // `std::exception_ptr` lets a thrown `int` go through the same call as real exception types.
    for (const auto& c : cases)
        EXPECT_EQ(userError(c.failure), c.expected);
}

} // namespace
} // namespace lumivane
