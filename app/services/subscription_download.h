#pragma once

#include "common/build_settings.h"
#include "domain/subscription.h"
#include "domain/usage.h"
#include "services/native_vpn.h"

#include <QCoro/QCoroTask>
#include <QNetworkProxy>
#include <QSslConfiguration>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace lumivane {

namespace download_messages {
inline constexpr const char* needHttps = "Нужна HTTPS-ссылка на подписку";
inline constexpr const char* redirectElsewhere =
    "Перенаправление подписки на другой сайт запрещено";
inline constexpr const char* failed = "Не удалось загрузить подписку";
inline constexpr const char* serviceFailed =
    "Не удалось загрузить подписку Lumivane. Повторите попытку.";
inline constexpr const char* serviceMalformed = "Некорректный ответ подписки Lumivane";
} // namespace download_messages

// Largest subscription body accepted from a server, in bytes.
inline constexpr std::size_t maxSubscriptionBytes = 2'097'152;
// Requests one download may make: the first plus redirects.
inline constexpr int maxSubscriptionRequests = 4;
// Sent to other providers' sites.
inline constexpr const char* subscriptionUserAgent = "Lumivane/0.1";

// How subscriptions are fetched. The defaults are the product's; tests point the client at a
// loopback server with its own CA and shorter limits.
struct DownloadSettings {
    // Recognises the service's own subscription links.
    std::string serviceHost = build_settings::webHost;
    // Per request, until the response head has arrived.
    std::chrono::milliseconds headLimit{std::chrono::seconds(20)};
    // Silence allowed between two pieces of the body.
    std::chrono::milliseconds silenceLimit{std::chrono::seconds(20)};
    // The whole body. Without it a server that sends a byte now and then would hold the
    // download open for as long as it likes.
    std::chrono::milliseconds bodyLimit{std::chrono::minutes(2)};
    // TLS settings for direct downloads; none keeps Qt's defaults (the system's CAs).
    std::optional<QSslConfiguration> tls;
    // Proxy for direct downloads; none uses the system's proxy settings.
    std::optional<QNetworkProxy> proxy;
};

using SubscriptionDownloader =
    std::function<QCoro::Task<Subscription>(std::string url, std::optional<Subscription> previous)>;

// Downloads the subscription behind an HTTPS link. The service's own links are fetched
// through the host ("/subscription/<id>" via `vpn`); any other link directly, following at most
// three redirects to the same host. `previous` is the saved subscription being refreshed: its
// id and name carry over. Failures: FormatError, ApiError, NetworkError, TimeoutError, with a
// sentence for the screen.
QCoro::Task<Subscription> downloadSubscription(std::string url,
                                               std::optional<Subscription> previous, NativeVpn vpn,
                                               DownloadSettings settings = {});

// downloadSubscription bound to the vpn channel, as the home state takes it. The channel
// outlives every download started through the result.
SubscriptionDownloader subscriptionDownloader(MethodChannel& vpnChannel,
                                              DownloadSettings settings = {});

// The subscription made of a downloaded text and its response headers (lower-case names):
// servers from the text, name from "profile-title" (plain or "base64:"), else the previous
// name, else `fallbackName`; id of `previous`, else a new random one; traffic figures from
// "subscription-userinfo".
Subscription _decodedSubscription(std::string_view text, const ResponseHeaders& headers,
                                  const std::string& url,
                                  const std::optional<Subscription>& previous,
                                  const std::string& fallbackName);

} // namespace lumivane
