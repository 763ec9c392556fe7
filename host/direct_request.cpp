#include "direct_request.h"

#include "direct_request_path.h"

#include "common/async.h"
#include "common/build_settings.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace lumivane {
namespace {

// Kept outside the coroutines: GCC 12 cannot compile QStringLiteral inside one.
const QByteArray contentTypeHeader = QByteArrayLiteral("Content-Type");
const QByteArray jsonType = QByteArrayLiteral("application/json");
const QByteArray authorizationHeader = QByteArrayLiteral("Authorization");
const QByteArray bearerPrefix = QByteArrayLiteral("Bearer ");
constexpr auto requestObjectLimit = std::chrono::seconds(60);

std::optional<QByteArray> chosenMethod(const Json& arguments) {
    std::string method = "GET";
    if (const auto it = arguments.find("httpMethod"); it != arguments.end() && it->is_string())
        method = it->get<std::string>();
    else if (const auto alt = arguments.find("method"); alt != arguments.end() && alt->is_string())
        method = alt->get<std::string>();
    if (method != "GET" && method != "POST" && method != "DELETE")
        return std::nullopt;
    return QByteArray::fromStdString(method);
}

bool flag(const Json& arguments, const char* key) {
    const auto it = arguments.find(key);
    return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

// Whether Qt's error still leaves a usable HTTP answer: HTTP error statuses arrive as content,
// protocol and server errors together with their body; transport failures, time-outs and
// aborts do not. No proxy is ever used, so "proxy authentication required" is the server's own
// 407 answer.
bool carriesAnswer(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError || error == QNetworkReply::ProxyAuthenticationRequiredError)
        return true;
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499);
}

struct Exchange {
    Completer<> finished;
    bool timedOut = false;
    bool tooLarge = false;
    // Set while the request is on its way, for `abortAll`.
    QPointer<QNetworkReply> reply;
    // Completed once the request's coroutine has let go of its session.
    Completer<> ended;
};

// The requests on their way, per thread: each runs on the thread that made it, and the quit
// sequence ends those of the main thread.
thread_local std::vector<std::shared_ptr<Exchange>> requestsInFlight;

// Lists a request while its coroutine holds its session; the last thing that coroutine drops.
class InFlight {
public:
    explicit InFlight(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {
        requestsInFlight.push_back(exchange_);
    }
    ~InFlight() {
        std::erase(requestsInFlight, exchange_);
        // Through the event loop: by then the coroutine has ended and its caller has the answer.
        QTimer::singleShot(0, [ended = exchange_->ended]() mutable { ended.complete(); });
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::shared_ptr<Exchange> exchange_;
};

// The manager is deleted through the event loop: the coroutine resumes from one of its reply's
// signals, and deleting the sender there would pull the object out from under Qt.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ManagerHandle = std::unique_ptr<QNetworkAccessManager, LaterDeleter>;

struct Started {
    ManagerHandle manager;
    QNetworkReply* reply = nullptr;
    std::shared_ptr<Exchange> exchange;
};

Started start(const DirectRequestSettings& settings, const QUrl& url, const QByteArray& method,
              const Json& arguments, std::shared_ptr<Exchange> shared) {
    Started started;
    started.exchange = std::move(shared);
    // One session per request: its cookies and any cached credentials die with it.
    started.manager.reset(new QNetworkAccessManager());
    started.manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    started.manager->setAutoDeleteReplies(false);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(requestObjectLimit).count()));
    request.setRawHeader(contentTypeHeader, jsonType);
    if (const auto token = arguments.find("token"); token != arguments.end() && token->is_string())
        request.setRawHeader(authorizationHeader,
                             bearerPrefix + QByteArray::fromStdString(token->get<std::string>()));
    if (!settings.extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(settings.extraAuthorities);
        request.setSslConfiguration(tls);
    }

    QByteArray body;
    if (const auto text = arguments.find("body"); text != arguments.end() && text->is_string()) {
        const std::string& bytes = text->get_ref<const std::string&>();
        // An oversized body is left off; the request still goes, and the backend refuses it.
        if (bytes.size() <= static_cast<std::size_t>(DirectRequest::bodyLimit))
            body = QByteArray::fromStdString(bytes);
    }

    QNetworkReply* reply = started.manager->sendCustomRequest(request, method, body);
    started.reply = reply;
    started.exchange->reply = reply;

    const bool check = flag(arguments, "connectivityCheck");
    auto* idle = new QTimer(started.manager.get());
    idle->setSingleShot(true);
    idle->setInterval(check ? settings.checkIdleLimit : settings.idleLimit);
    auto* whole = new QTimer(started.manager.get());
    whole->setSingleShot(true);
    whole->setInterval(check ? settings.checkWholeLimit : settings.wholeLimit);

    const auto exchange = started.exchange;
    const auto expire = [exchange, reply] {
        exchange->timedOut = true;
        reply->abort();
    };
    QObject::connect(idle, &QTimer::timeout, reply, expire);
    QObject::connect(whole, &QTimer::timeout, reply, expire);
    const auto progressed = [idle] { idle->start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, idle, progressed);
    QObject::connect(reply, &QNetworkReply::uploadProgress, idle, progressed);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [exchange, reply, idle](qint64 received, qint64 total) {
                         idle->start();
                         if (received > DirectRequest::bodyLimit ||
                             total > DirectRequest::bodyLimit) {
                             exchange->tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [exchange, idle, whole] {
            idle->stop();
            whole->stop();
            exchange->finished.complete();
        },
        Qt::QueuedConnection);
    idle->start();
    whole->start();
    return started;
}

QCoro::Task<Json> run(DirectRequestSettings settings, Json arguments) {
    if (!arguments.is_object())
        co_return DirectRequest::answer(400, "invalid_path");
    const auto url = directRequestUrl(settings.apiBase, arguments.value("path", Json()));
    if (!url)
        co_return DirectRequest::answer(400, "invalid_path");
    const auto method = chosenMethod(arguments);
    if (!method)
        co_return DirectRequest::answer(400, "invalid_method");

    const auto exchange = std::make_shared<Exchange>();
    // Declared before the session so that it is dropped after it.
    const InFlight listed(exchange);
    Started started = start(settings, *url, *method, arguments, exchange);
    const Completer<> finished = exchange->finished;
    co_await finished;

    QNetworkReply* reply = started.reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (started.exchange->timedOut || started.exchange->tooLarge || !status.isValid() ||
        !carriesAnswer(reply->error()))
        co_return DirectRequest::answer(503, "control_unavailable");
    const QByteArray data = reply->readAll();
    if (data.size() > DirectRequest::bodyLimit)
        co_return DirectRequest::answer(503, "control_unavailable");
    // Invalid UTF-8 becomes the replacement character rather than failing the answer.
    co_return DirectRequest::answer(status.toInt(), QString::fromUtf8(data).toStdString());
}

QCoro::Task<void> deliver(QCoro::Task<Json> task, std::function<void(Json)> completion) {
    Json result = co_await std::move(task);
    if (completion)
        completion(std::move(result));
}

QCoro::Task<void> awaitEnds(std::vector<std::shared_ptr<Exchange>> aborted,
                            std::function<void()> done) {
    for (const auto& exchange : aborted) {
        const Completer<> ended = exchange->ended;
        co_await ended;
    }
    if (done)
        done();
}

} // namespace

DirectRequestSettings DirectRequestSettings::fromBuild() {
    DirectRequestSettings settings;
    QString base = QString::fromUtf8(build_settings::apiBaseUrl);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString path = QString::fromUtf8(build_settings::apiBasePath);
    if (!base.endsWith(path))
        base += path;
    settings.apiBase = QUrl(base);
    // Demo builds trust the backend stand-in's authority; real builds name no file.
    if (const QString file = QString::fromUtf8(build_settings::extraAuthorityFile); !file.isEmpty())
        settings.extraAuthorities = QSslCertificate::fromPath(file, QSsl::Pem);
    return settings;
}

DirectRequest::DirectRequest(DirectRequestSettings settings) : settings_(std::move(settings)) {}

QCoro::Task<Json> DirectRequest::perform(Json arguments) const {
    // The settings are copied into the request, so it may outlive this object.
    return run(settings_, std::move(arguments));
}

void DirectRequest::perform(Json arguments, std::function<void(Json)> completion) const {
    deliver(run(settings_, std::move(arguments)), std::move(completion));
}

int DirectRequest::inFlight() {
    return static_cast<int>(requestsInFlight.size());
}

void DirectRequest::abortAll(std::function<void()> done) {
    std::vector<std::shared_ptr<Exchange>> aborted = requestsInFlight;
    if (aborted.empty()) {
        if (done)
            done();
        return;
    }
    for (const auto& exchange : aborted)
        if (QNetworkReply* reply = exchange->reply.data())
            reply->abort();
    awaitEnds(std::move(aborted), std::move(done));
}

Json DirectRequest::answer(int status, const std::string& body) {
    Json result = Json::object();
    result["status"] = status;
    result["body"] = body;
    return result;
}

} // namespace lumivane
