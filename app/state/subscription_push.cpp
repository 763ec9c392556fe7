/*
 * Registers this installation for pushes and keeps that registration tied to one signed-in
 * session. `initialize` returns early when there is no client, an attempt is already running,
 * delivery is already confirmed, or the spacing window is still open. Otherwise it binds the api
 * and its session, bumps `generation_` and runs `runAttempt`, which checks after every await that
 * it is still current. The token listener installed there feeds `registerToken`, whose backend
 * reply decides `delivered_`. `dispose` and a changed session bump `generation_`, so late
 * continuations find themselves stale; listener ids are kept both in `listeners_` and in the
 * attempt's own list, so a failed attempt cancels only its own.
 */
#include "state/subscription_push.h"

#include "common/build_settings.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/vpn_channel.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <cxxabi.h>

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace lumivane {
namespace {

constexpr const char* pushDeliveredText = "Уведомления подключены";
constexpr const char* pushDeniedText =
    "Уведомления выключены в настройках устройства. Разрешите уведомления для Lumivane.";
constexpr const char* pushConnectingText = "Подключаем уведомления…";
constexpr const char* pushPendingText = "Уведомления пока не подключены. Повторим автоматически.";
constexpr const char* noDeviceTokenText = "Apple ещё не подключил уведомления";
constexpr std::size_t pushLogCodeLimit = 64;

// The unqualified name of the exception's type, for failures that carry no code of their own.
std::string pushFailureTypeName(const std::type_info& type) {
    // `__cxa_demangle` sets `status` to 0 only on success; on any other value the raw mangled name
    // is used.
    int status = 0;
    // The demangled buffer is allocated with malloc, so it is released with `std::free`.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Only the part after the last "::" is kept, so "lumivane::FormatError" becomes "FormatError".
    if (const auto colon = name.rfind("::"); colon != std::string::npos)
        name = name.substr(colon + 2);
    return name;
}

// Turns a failure into a short code. Push service errors keep their own code. API errors become
// "api-<status>-<error>", with "transport" standing in when there is no error name: status 0 and
// no name gives "api-0-transport". Any other std::exception gives its type name, and anything else
// gives "unknown".
std::string pushFailureCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::PushServiceError& e) {
        return e.code;
    } catch (const ApiError& e) {
        return "api-" + std::to_string(e.status) + "-" + e.error.value_or("transport");
    } catch (const std::exception& e) {
        return pushFailureTypeName(typeid(e));
    } catch (...) {
        return "unknown";
    }
}

// A failure of a handler is its own business; the push path goes on.
QCoro::Task<void> runPushHandler(SubscriptionPush::MessageHandler handler) {
    // The handler is called inside the try, so a throw while creating the task is caught as well
    // as one while awaiting it.
    try {
        auto running = handler();
        co_await std::move(running);
    } catch (...) {
        logSwallowed(logApi(), "reacting to a push", std::current_exception());
    }
}

// Asks the host over the VPN channel to bring the window forward; a failure is only logged.
QCoro::Task<void> askHostForWindow(NativeVpn& vpn) {
    try {
        auto asking = vpn.invoke(vpn_channel::method::showWindow);
        co_await std::move(asking);
    } catch (...) {
        logSwallowed(logChannel(), "bringing the window forward", std::current_exception());
    }
}

// The push project's options, taken from the build settings.
platform::PushProjectOptions pushProject() {
    return {build_settings::pushApiKey, build_settings::pushAppId, build_settings::pushSenderId,
            build_settings::pushProjectId};
}

} // namespace

SubscriptionPush::SubscriptionPush(platform::PushMessaging* client, NativeVpn& vpn,
                                   PushTiming timing, QObject* parent)
    : QObject(parent), client_(client), vpn_(vpn), timing_(std::move(timing)) {}

SubscriptionPush::~SubscriptionPush() {
    // Every listener still registered is cancelled at the client, so none of them fires for an
    // object that is being destroyed.
    cancelListeners(listeners_);
}

bool SubscriptionPush::current(int attempt) const {
    // An attempt is current only while no later attempt or `dispose` has bumped `generation_`, and
    // the bound api still reports the session captured at its start.
    return generation_ == attempt && api_ && api_->isCurrentDeviceSession(boundSession_);
}

bool SubscriptionPush::deliveryConfigured() const {
    // A confirmed delivery counts only while the session it was confirmed for is still the current
    // one.
    return delivered_ && api_ && api_->isCurrentDeviceSession(boundSession_);
}

std::string SubscriptionPush::statusText() const {
    // Precedence: confirmed delivery, then denied permission, then an attempt in progress, then
    // the pending text.
    if (deliveryConfigured())
        return pushDeliveredText;
    if (permissionDenied_)
        return pushDeniedText;
    if (initializing_)
        return pushConnectingText;
    return pushPendingText;
}

void SubscriptionPush::cancelListeners(const std::vector<int>& ids) {
    // Without a client no listener was ever registered.
    if (!client_)
        return;
    for (const int id : ids)
        client_->cancel(id);
}

void SubscriptionPush::dispose() {
    // The bump comes first: every listener callback and running attempt compares against
    // `generation_` and goes quiet from here on.
    ++generation_;
    initializing_ = false;
    delivered_ = false;
    cancelListeners(listeners_);
    listeners_.clear();
    initialized_ = false;
    api_ = nullptr;
    boundSession_.reset();
    // Clearing the timestamp lets the next `initialize` run at once, without waiting out the
    // spacing.
    lastAttemptAt_.reset();
    Q_EMIT changed();
}

void SubscriptionPush::recordFailure(std::exception_ptr error) {
    // The full code goes into `lastFailure_`. The log line keeps only letters, digits, '_' and
    // '-', takes at most 64 of them and prefixes the stage. For example, stage "permission" and
    // code "api-500-bad gateway" give "permission:api-500-badgateway".
    const std::string code = pushFailureCode(error);
    lastFailure_ = code;
    std::string cleaned;
    for (const char c : code) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (kept)
            cleaned.push_back(c);
    }
    const std::string line = stage_ + ":" + cleaned.substr(0, pushLogCodeLimit);
    // An identical line is logged once. `dispose` does not clear `lastLogged_`, so a repeat after
    // it stays silent too.
    if (line == lastLogged_)
        return;
    lastLogged_ = line;
    qCWarning(logApi).noquote() << "LumivanePush" << QString::fromStdString(line);
}

QCoro::Task<void> SubscriptionPush::wait(std::chrono::milliseconds duration) {
    // The injected delay wins; without one a QCoro timer waits.
    if (timing_.delay) {
        auto waiting = timing_.delay(duration);
        co_await std::move(waiting);
        co_return;
    }
    co_await QCoro::sleepFor(duration);
}

QCoro::Task<void> SubscriptionPush::initialize(ClientApi& api, MessageHandler onMessage,
                                               bool force) {
    if (!client_)
        co_return;
    // The bound session is no longer current, so the old registration and its listeners are
    // dropped before anything else.
    if (api_ && !api_->isCurrentDeviceSession(boundSession_))
        dispose();
    if (initialized_ && deliveryConfigured())
        co_return;
    if (initializing_)
        co_return;
    const QDateTime now = timing_.clock();
    // With a 60 s spacing, an attempt 30 s after the last one is skipped unless `force` is set. A
    // clock that went backwards also yields a negative gap and skips.
    if (!force && lastAttemptAt_ && lastAttemptAt_->msecsTo(now) < timing_.spacing.count())
        co_return;
    // Signed out: an earlier completed registration is torn down, and nothing starts.
    if (!api.signedIn()) {
        if (initialized_)
            dispose();
        co_return;
    }

    // The timestamp is taken before running, so failed attempts count toward the spacing as well.
    lastAttemptAt_ = now;
    permissionDenied_ = false;
    lastFailure_.reset();
    api_ = &api;
    boundSession_ = api.session();
    initializing_ = true;
    // This generation value is the attempt number that `current` and every callback compare
    // against.
    const int attempt = ++generation_;
    Q_EMIT changed();

    // Watches for destruction during the awaits below.
    QPointer<SubscriptionPush> self(this);
    // Listener ids registered by this attempt only, so that a failure cancels these and no others.
    std::vector<int> own;
    bool completed = false;
    std::exception_ptr failure;
    try {
        auto running = runAttempt(attempt, own, std::move(onMessage));
        completed = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // Gone with its listeners; the caller ignores failures anyway.
        co_return;
    }
    // Failures of stale attempts are not recorded, because a newer attempt or a disposal owns the
    // state.
    if (failure && current(attempt))
        recordFailure(failure);

    // Only the newest attempt resets the flags. If it never reached `initialized_`, bumping
    // `generation_` again silences any listeners it already installed, and `delivered_` is
    // cleared.
    if (generation_ == attempt) {
        initializing_ = false;
        if (!initialized_) {
            ++generation_;
            delivered_ = false;
        }
    }
    // Listeners survive only when the attempt completed and nothing newer started; otherwise its
    // ids are cancelled and erased from `listeners_`.
    if (!(completed && generation_ == attempt)) {
        cancelListeners(own);
        std::erase_if(listeners_, [&own](int id) {
            return std::find(own.begin(), own.end(), id) != own.end();
        });
    }
    Q_EMIT changed();
    // The caller receives the attempt's failure after the state has been settled and announced.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> SubscriptionPush::runAttempt(int attempt, std::vector<int>& own,
                                               MessageHandler onMessage) {
    QPointer<SubscriptionPush> self(this);
    platform::PushMessaging& client = *client_;
    // Each await below is followed by this check; a stale attempt returns false without throwing.
    const auto stillCurrent = [&self, attempt] { return self && self->current(attempt); };

    // `stage_` names the step a failure is logged under.
    stage_ = "firebase";
    Q_EMIT changed();
    {
        auto starting = client.initializeApp(pushProject());
        co_await std::move(starting);
    }
    if (!stillCurrent())
        co_return false;

    stage_ = "permission";
    Q_EMIT changed();
    auto asking = client.requestPermission();
    const bool allowed = co_await std::move(asking);
    if (!stillCurrent())
        co_return false;
    // A refusal is reported through the flag, not an exception, so no failure is recorded;
    // `initialize` then treats the attempt as not initialized.
    if (!allowed) {
        permissionDenied_ = true;
        co_return false;
    }

    {
        auto presenting = client.presentInForeground();
        co_await std::move(presenting);
    }
    if (!stillCurrent())
        co_return false;
    // Each id is recorded twice: in `own` for cleaning up this attempt, and in `listeners_` for
    // `dispose` and the destructor.
    const auto keep = [this, &own](int id) {
        own.push_back(id);
        listeners_.push_back(id);
    };
    // Each registration token delivered while this attempt is current is posted to the backend.
    // The `registerToken` task is not awaited here.
    keep(client.listenTokens([self, attempt](const std::string& token) {
        if (self && self->current(attempt))
            self->registerToken(token, attempt);
    }));
    keep(client.listenMessages([self, attempt, onMessage](const Json&) {
        if (self && self->current(attempt))
            runPushHandler(onMessage);
    }));
    // Opening a notification raises the window and then runs the handler; neither is awaited.
    keep(client.listenOpened([self, attempt, onMessage](const Json&) {
        if (!self || !self->current(attempt))
            return;
        askHostForWindow(self->vpn_);
        runPushHandler(onMessage);
    }));
    {
        auto enabling = client.enableAutoInit();
        co_await std::move(enabling);
    }
    if (!stillCurrent())
        co_return false;

    stage_ = "apns";
    Q_EMIT changed();
    std::optional<std::string> deviceToken;
    // The device token is read up to `tokenReads` times, with a wait before every read but the
    // first. The defaults, 20 reads at 500 ms, give 19 waits, about 9.5 s.
    for (int read = 0; read < timing_.tokenReads; ++read) {
        if (read > 0) {
            auto waiting = wait(timing_.tokenInterval);
            co_await std::move(waiting);
        }
        if (!stillCurrent())
            co_return false;
        auto reading = client.deviceToken();
        deviceToken = co_await std::move(reading);
        if (!stillCurrent())
            co_return false;
        if (deviceToken)
            break;
    }
    // No token after every read becomes a failure with status 0.
    if (!deviceToken)
        throw ApiError(noDeviceTokenText, 0);

    stage_ = "registration";
    Q_EMIT changed();
    {
        auto registering = client.registerDevice();
        co_await std::move(registering);
    }
    if (!stillCurrent())
        co_return false;

    // When the app was started from a notification, the handler runs once and is awaited before
    // the attempt counts as done.
    auto launching = client.launchMessage();
    const std::optional<Json> launch = co_await std::move(launching);
    if (!stillCurrent())
        co_return false;
    if (launch) {
        auto handling = runPushHandler(onMessage);
        co_await std::move(handling);
        if (!stillCurrent())
            co_return false;
    }
    // Set only after every step has passed; delivery itself still waits for the backend's answer
    // in `registerToken`.
    initialized_ = true;
    co_return true;
}

// Posts the registration token to the backend for the current device. `delivered_` becomes true
// only when the reply holds a boolean `delivery_configured` that is true; if the field is missing
// or is not a boolean, the result is false.
QCoro::Task<void> SubscriptionPush::registerToken(std::string token, int attempt) {
    QPointer<SubscriptionPush> self(this);
    if (!current(attempt))
        co_return;
    stage_ = "server";
    Q_EMIT changed();
    // `current` has just confirmed that `api_` is set.
    ClientApi& api = *api_;
    try {
        const Json body{{"token", token}, {"push_protocol", 2}};
        auto posting = api.request("/devices/current/push", "POST", body, true);
        const Json answer = co_await std::move(posting);
        // The session or generation may have changed while the request was out.
        if (!self || !self->current(attempt))
            co_return;
        const auto flag = answer.find("delivery_configured");
        delivered_ = flag != answer.end() && flag->is_boolean() && flag->get<bool>();
        if (delivered_)
            stage_ = "ready";
        Q_EMIT changed();
    } catch (...) {
        // A failure is recorded only for an attempt that is still current.
        if (self && self->current(attempt)) {
            recordFailure(std::current_exception());
            Q_EMIT changed();
        }
    }
}

} // namespace lumivane
