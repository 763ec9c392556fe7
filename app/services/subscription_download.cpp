#include "services/subscription_download.h"

#include "common/async.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/json_reader.h"
#include "common/log.h"
#include "common/uri.h"
#include "common/utf8.h"
#include "domain/connect_link.h"
#include "domain/profile_title.h"
#include "domain/subscription_parser.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace lumivane {
namespace {

// What Qt may hold for a reply before we read it. Bounds memory while a server sends faster
// than we take the body.
constexpr qint64 replyBufferBytes = 64 * 1024;

const QByteArray userAgentHeader = QByteArrayLiteral("User-Agent");
const QByteArray locationHeader = QByteArrayLiteral("Location");

// Proxies as the system configures them, asked per request, and nothing of our own.
class SystemProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return systemProxyForQuery(query);
    }
};

// Wakes a waiting download when its reply shows a sign of life (head, data, end) or when a time
// limit passes first. The wake-up is posted rather than run inside the reply's signal, so the
// download may abort or delete the reply and its client when it resumes.
class ReplyWatch {
public:
    explicit ReplyWatch(QNetworkReply* reply) {
        const auto alive = [this] { post(true); };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &context_, alive);
        QObject::connect(reply, &QNetworkReply::readyRead, &context_, alive);
        QObject::connect(reply, &QNetworkReply::finished, &context_, alive);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { post(false); });
    }

    // Completes with true on the next sign of life, false when `limit` passes first.
    Completer<bool> next(std::chrono::milliseconds limit) {
        pending_ = Completer<bool>();
        timer_.start(std::max(limit, std::chrono::milliseconds(0)));
        return pending_;
    }

private:
    void post(bool alive) {
        timer_.stop();
        Completer<bool> pending = pending_;
        QTimer::singleShot(0, [pending, alive]() mutable { pending.complete(alive); });
    }

    QObject context_;
    QTimer timer_;
    Completer<bool> pending_;
};

// The client owns its replies; one that is done with is stopped and handed back for deletion.
struct AbortAndDelete {
    void operator()(QNetworkReply* reply) const {
        reply->abort();
        reply->deleteLater();
    }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, AbortAndDelete>;

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

bool sameHost(const Uri& a, const Uri& b) {
    return lowerAscii(a.host()) == lowerAscii(b.host());
}

bool acceptableTarget(const Uri& uri) {
    return uri.scheme() == "https" && !uri.host().empty() && !uri.userInfo();
}

std::optional<int> httpStatus(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

ResponseHeaders headersOf(const QNetworkReply& reply) {
    ResponseHeaders headers;
    for (const auto& [name, value] : reply.rawHeaderPairs())
        headers[lowerAscii(name.toStdString())] = value.toStdString();
    return headers;
}

NetworkError transportFailure(const QNetworkReply& reply) {
    return NetworkError(reply.errorString().toStdString());
}

// Waits until the reply has its status line and headers, or has ended without them.
QCoro::Task<void> awaitHead(QNetworkReply* reply, ReplyWatch* watch,
                            std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (!httpStatus(*reply) && !reply->isFinished()) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        const Completer<bool> event = watch->next(remaining);
        if (!co_await event)
            throw TimeoutError("no response head");
    }
    if (!httpStatus(*reply))
        throw transportFailure(*reply);
}

// Reads the body to its end. With `keep` the bytes are returned and more than the cap fails;
// without it they are dropped and reading stops at the cap. A pause longer than `silence`, or
// reading for longer than `whole`, fails.
QCoro::Task<std::string> readBody(QNetworkReply* reply, ReplyWatch* watch,
                                  std::chrono::milliseconds silence,
                                  std::chrono::milliseconds whole, bool keep) {
    const QDeadlineTimer deadline(whole);
    std::string body;
    std::size_t total = 0;
    while (true) {
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(replyBufferBytes);
            total += static_cast<std::size_t>(chunk.size());
            if (total > maxSubscriptionBytes) {
                if (keep)
                    throw FormatError(subscription_messages::tooLarge);
                co_return body;
            }
            if (keep)
                body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        }
        if (reply->isFinished()) {
            if (reply->error() != QNetworkReply::NoError)
                throw transportFailure(*reply);
            co_return body;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        const Completer<bool> event = watch->next(std::min(silence, remaining));
        if (!co_await event)
            throw TimeoutError("subscription body stalled");
    }
}

QCoro::Task<Subscription> downloadDirect(Uri start, std::string url,
                                         std::optional<Subscription> previous,
                                         DownloadSettings settings) {
    // One client per download: its connections end with it, whichever way the download ends.
    const auto client = std::make_unique<QNetworkAccessManager>();
    if (settings.proxy)
        client->setProxy(*settings.proxy);
    else
        client->setProxyFactory(new SystemProxies); // owned by the client
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    Uri current = start;
    ReplyHandle reply;
    for (int request = 1;; ++request) {
        QNetworkRequest get(QUrl(QString::fromStdString(current.toString()), QUrl::StrictMode));
        get.setRawHeader(userAgentHeader, QByteArray(subscriptionUserAgent));
        get.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
        if (settings.tls)
            get.setSslConfiguration(*settings.tls);
        reply.reset(client->get(get));
        reply->setReadBufferSize(replyBufferBytes);
        ReplyWatch watch(reply.get());

        auto head = awaitHead(reply.get(), &watch, settings.headLimit);
        co_await std::move(head);
        const int status = *httpStatus(*reply);
        if (status < 300 || status > 399)
            break;
        if (request == maxSubscriptionRequests)
            throw ApiError(download_messages::failed, status);

        auto discard =
            readBody(reply.get(), &watch, settings.silenceLimit, settings.bodyLimit, false);
        co_await std::move(discard);
        const std::string location = reply->rawHeader(locationHeader).toStdString();
        std::optional<Uri> reference;
        try {
            reference = Uri::parseReference(location);
        } catch (const FormatError&) {
            throw ApiError(download_messages::failed, status);
        }
        Uri next = current.resolve(*reference);
        if (!acceptableTarget(next) || !sameHost(next, start))
            throw FormatError(download_messages::redirectElsewhere);
        current = std::move(next);
    }

    const int status = *httpStatus(*reply);
    if (status != 200)
        throw ApiError(download_messages::failed, status);
    ReplyWatch watch(reply.get());
    auto reading = readBody(reply.get(), &watch, settings.silenceLimit, settings.bodyLimit, true);
    const std::string body = co_await std::move(reading);
    if (!utf8::isValid(body))
        throw FormatError(subscription_messages::unknownFormat);
    co_return _decodedSubscription(body, headersOf(*reply), url, previous, start.host());
}

// The service's own link: the host fetches it from the backend and answers
// {"content", "headers"}.
QCoro::Task<Subscription> downloadOwn(std::string id, std::string url, std::string host,
                                      std::optional<Subscription> previous, NativeVpn vpn) {
    const std::string path = "/subscription/" + id;
    ControlResponse response;
    try {
        auto fetch = vpn.control(path);
        response = co_await std::move(fetch);
    } catch (...) {
        // The host could not carry the request: retried like a server failure.
        logSwallowed(logApi(), "fetching the own subscription through the host",
                     std::current_exception());
        throw ApiError(download_messages::serviceFailed, 0);
    }
    if (response.status != 200)
        throw ApiError(download_messages::serviceFailed, response.status);

    Json reply;
    try {
        reply = readJson(response.body);
    } catch (const Json::exception&) {
        throw FormatError(download_messages::serviceMalformed);
    }
    if (!reply.is_object())
        throw FormatError(download_messages::serviceMalformed);
    const auto content = reply.find("content");
    const auto headers = reply.find("headers");
    if (content == reply.end() || !content->is_string() ||
        content->get_ref<const std::string&>().size() > maxSubscriptionBytes ||
        headers == reply.end() || !headers->is_object())
        throw FormatError(download_messages::serviceMalformed);
    ResponseHeaders headerMap;
    for (const auto& [name, value] : headers->items()) {
        if (!value.is_string())
            throw FormatError(download_messages::serviceMalformed);
        headerMap[name] = value.get<std::string>();
    }
    co_return _decodedSubscription(content->get_ref<const std::string&>(), headerMap, url, previous,
                                   host);
}

} // namespace

Subscription _decodedSubscription(std::string_view text, const ResponseHeaders& headers,
                                  const std::string& url,
                                  const std::optional<Subscription>& previous,
                                  const std::string& fallbackName) {
    std::vector<Node> nodes = parseSubscription(text);
    std::string name = fallbackName;
    if (const auto title = headers.find("profile-title"); title != headers.end())
        name = title->second;
    else if (previous)
        name = previous->name();
    // A title that does not decode to text names the subscription after its site.
    const std::string shown = decodedProfileTitle(name).value_or(fallbackName);
    return Subscription(previous ? previous->id() : randomSecret(), shown, url, false,
                        std::move(nodes),
                        Usage::fromHeaders(headers, QDateTime::currentDateTimeUtc()));
}

QCoro::Task<Subscription> downloadSubscription(std::string url,
                                               std::optional<Subscription> previous, NativeVpn vpn,
                                               DownloadSettings settings) {
    const auto parsed = Uri::tryParse(url);
    if (!parsed || !acceptableTarget(*parsed))
        throw FormatError(download_messages::needHttps);
    if (auto id = ownSubscriptionId(*parsed, settings.serviceHost)) {
        auto own = downloadOwn(std::move(*id), url, parsed->host(), std::move(previous), vpn);
        co_return co_await std::move(own);
    }
    auto direct = downloadDirect(*parsed, url, std::move(previous), std::move(settings));
    co_return co_await std::move(direct);
}

SubscriptionDownloader subscriptionDownloader(MethodChannel& vpnChannel,
                                              DownloadSettings settings) {
    const NativeVpn vpn(vpnChannel);
    return [vpn, settings](std::string url, std::optional<Subscription> previous) {
        return downloadSubscription(std::move(url), std::move(previous), vpn, settings);
    };
}

} // namespace lumivane
