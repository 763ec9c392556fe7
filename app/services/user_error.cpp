/*
 * Turns a captured failure into one sentence for the screen. userError rethrows the exception
 * pointer and matches it by type. ApiError text passes as it is, and FormatError text passes
 * unless looksRaw flags it. ChannelError is mapped by its code in channelSentence, and network and
 * timeout failures get fixed sentences.
 */
#include "services/user_error.h"

#include "common/errors.h"
#include "common/utf8.h"
#include "platform/secure_store.h"
#include "services/native_vpn.h"

namespace lumivane {
namespace {

bool looksRaw(const std::string& message) {
    return utf8::codePointCount(message) > 240 || message.find("vless://") != std::string::npos ||
           message.find('{') != std::string::npos || message.find('<') != std::string::npos;
}

constexpr const char* connectFailed =
    "Не удалось подключиться к серверу. Выберите другой сервер или обновите подписку.";

std::string channelSentence(const ChannelError& error) {
    if (error.code == "vpn_setup") {
        const std::string message = error.what();
        return message.empty() ? "Разрешите сетевое расширение Lumivane в настройках macOS."
                               : message;
    }
    if (error.code == "denied")
        return "Разрешите создание VPN для подключения.";
    // rfind at position 0 is a prefix test, so any code starting with "network" matches, such as
    // "network_timeout".
    if (error.code.rfind("network", 0) == 0)
        return "Не удалось связаться с Lumivane. Проверьте подключение и повторите попытку.";
    return connectFailed;
}

} // namespace

std::string userError(const std::exception_ptr& failure) {
    try {
        // A null failure skips the rethrow and ends at the generic sentence below.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        return e.what();
    } catch (const FormatError& e) {
        const std::string message = e.what();
        return looksRaw(message)
                   ? "Не удалось прочитать подписку. Проверьте ссылку или формат JSON."
                   : message;
    } catch (const ChannelError& e) {
        return channelSentence(e);
    } catch (const NetworkError&) {
        return "Не удалось загрузить данные. Проверьте интернет и повторите попытку.";
    } catch (const ConnectTimeoutError&) {
        return connectFailed;
    } catch (const TimeoutError&) {
        return "Не удалось загрузить данные. Проверьте интернет и повторите попытку.";
    } catch (...) {
    }
    return "Не удалось выполнить действие. Повторите попытку.";
}

} // namespace lumivane
