#pragma once

#include "common/json.h"
#include "node.h"

#include <string_view>
#include <vector>

namespace lumivane {

namespace subscription_messages {
inline constexpr const char* tooLarge = "Подписка слишком большая";
inline constexpr const char* tooManyServers = "В подписке больше 500 серверов";
inline constexpr const char* unknownFormat =
    "Нужна JSON-подписка Xray, VLESS-ссылка или Base64-подписка";
inline constexpr const char* badJson = "Некорректный JSON подписки";
inline constexpr const char* unsupportedJson = "Неподдерживаемый JSON подписки Xray";
inline constexpr const char* noVlessInJson = "В JSON-конфигурации нет VLESS-серверов";
inline constexpr const char* noServers = "В подписке нет серверов";
inline constexpr const char* notVless = "Поддерживаются VLESS-ссылки";
inline constexpr const char* badLink = "Некорректная VLESS-ссылка";
inline constexpr const char* unsupportedTransport = "Этот транспорт не поддерживается";
inline constexpr const char* realityLinkIncomplete = "В Reality-ссылке отсутствуют ключ или SNI";
inline constexpr const char* insecureTls = "Небезопасная проверка TLS не поддерживается";
inline constexpr const char* badJsonServer = "Некорректная VLESS-конфигурация в JSON";
inline constexpr const char* unsupportedJsonTransport =
    "Этот транспорт JSON-подписки не поддерживается";
inline constexpr const char* realityJsonIncomplete =
    "В Reality-конфигурации отсутствуют ключ или SNI";
inline constexpr const char* chooseOneServer = "Для подключения выберите один сервер";
inline constexpr const char* unencrypted = "Сервер не шифрует VPN-соединение. Выберите профиль с "
                                           "TLS, Reality или шифрованием VLESS.";
} // namespace subscription_messages

// Longest subscription text, in characters (Unicode code points).
inline constexpr std::size_t maxSubscriptionCharacters = 2'097'152;
inline constexpr std::size_t maxSubscriptionServers = 500;
// Bytes of stream settings (as JSON text) that the nodes of one subscription may carry in all.
// Far above any real subscription, far below what copying one outbound's settings to 500 users
// could reach.
inline constexpr std::size_t maxCopiedStreamSettings = 16 * 1024 * 1024;
// JSON nested deeper than this is refused as malformed: every later step (copying, saving,
// encoding for the channel) walks it recursively, and no real configuration comes close.
inline constexpr int maxJsonDepth = 128;

// A whole subscription: Base64 text, "vless://" links one per line, or Xray JSON. `text` is
// raw bytes; text that is not UTF-8 fails like any other malformed input. Returns at least one
// node or throws FormatError; nothing is returned from a subscription that fails anywhere.
// `readableAfter` is how many bytes behind `text` in memory may be read (they are not part of it,
// whatever they hold): with a few dozen a JSON text is read where it lies instead of copied.
std::vector<Node> parseSubscription(std::string_view text, std::size_t readableAfter = 0);

// The nodes of one Xray outbound whose "protocol" is "vless": one per user of each "vnext"
// entry (or of the one server written flat in "settings", without "vnext"), each with a rebuilt
// link and its own normalised copy of the outbound, always in the "vnext" form. `remarks` names
// the nodes when it is a non-blank string. Throws FormatError.
std::vector<Node> nodesFromXray(const Json& outbound, const Json& remarks);

} // namespace lumivane
