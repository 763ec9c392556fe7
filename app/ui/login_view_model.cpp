/*
 * Runs the sign-in page in three ways: an emailed code, a password, or a QR code confirmed from
 * another device. Each button goes through userRequest, which waits for consent, gets the
 * installation id, runs one step and turns a thrown error into the page's error text. A shared
 * timer then polls either the email check or the QR token, and the flags busy_, verifying_ and
 * pollDone_ keep a button press and a background poll from running the same check twice. A
 * successful check saves the service's record and completes result_ through finish, which also
 * stops the timer.
 */
#include "ui/login_view_model.h"

#include "common/crypto.h"
#include "common/log.h"
#include "domain/platform_words.h"
#include "domain/whitespace.h"
#include "services/user_error.h"

#include <QPointer>
#include <QScopeGuard>

namespace lumivane {
namespace {

// Shown by stopWhenExpired once expiresAt_ has passed: the first while polling an email code, the
// second while polling a QR request.
constexpr const char* codeExpired = "Код истёк. Запросите новое письмо.";
constexpr const char* qrExpired = "Код истёк. Обновите QR-код.";

// The name the service lists this device under.
std::string deviceName() {
    return platformWords("Lumivane macos");
}

std::string trimmed(const QString& text) {
    return std::string(trimWhitespace(text.toStdString()));
}

// A missing key and a non-string value both give an empty QString, so a partial answer never
// throws here.
QString text(const Json& answer, const char* key) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

// "expires_in" seconds from `now`; none when the answer has no such number.
std::optional<QDateTime> expiry(const Json& answer, const QDateTime& now) {
    const auto it = answer.find("expires_in");
    if (it == answer.end() || !it->is_number_integer())
        return std::nullopt;
    return now.addSecs(it->get<qint64>());
}

} // namespace

// codeVerifier_ is made once per view model, so the digest sent with a code request still matches
// the verifier sent with any later check, even after several resends.
LoginViewModel::LoginViewModel(LoginRequest request, QObject* parent, Clock clock,
                               std::chrono::milliseconds pollInterval)
    : QObject(parent), api_(request.api), ensureConsent_(std::move(request.ensureConsent)),
      clock_(std::move(clock)), tvMode_(request.tvMode), restoring_(request.restoring),
      codeVerifier_(randomSecret()) {
    pollTimer_.setInterval(pollInterval);
    // One timer serves both flows: once a QR request exists it polls the QR token, otherwise it
    // polls the email check with the word "poll" in place of a code.
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        if (showsQr() || tvRequest_)
            pollQr();
        else
            checkCode(true);
    });
}

// Completing with false means a caller awaiting result() gets an answer even when the page goes
// away before any sign-in.
LoginViewModel::~LoginViewModel() {
    pollTimer_.stop();
    result_.complete(false);
}

// An empty clock falls back to the system time.
QDateTime LoginViewModel::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

QString LoginViewModel::title() const {
    if (tvMode_)
        return QStringLiteral("Подключить TV");
    return restoring_ ? QStringLiteral("Войти в Lumivane")
                      : QStringLiteral("Получить доступ Lumivane");
}

QString LoginViewModel::heading() const {
    return QStringLiteral("Один аккаунт на ваших устройствах");
}

QString LoginViewModel::intro() const {
    return QStringLiteral("Доступ и стартовый трафик определяются вашим аккаунтом. Повторный "
                          "вход не создаёт новый бонус.");
}

QString LoginViewModel::switchLabel() const {
    return passwordMode_ ? QStringLiteral("Вход по email") : QStringLiteral("У меня есть пароль");
}

void LoginViewModel::setEmail(const QString& email) {
    if (email_ == email)
        return;
    email_ = email;
    Q_EMIT fieldsChanged();
}

// Keeps at most the first six digits. For example, "12a34-567 89" becomes "123456", and the 7, 8
// and 9 are dropped.
void LoginViewModel::setCode(const QString& code) {
    QString digits;
    for (const QChar c : code)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 6)
            digits.append(c);
    // Told even when nothing changed: the field shows what was filtered out again.
    code_ = digits;
    Q_EMIT fieldsChanged();
}

void LoginViewModel::setPassword(const QString& password) {
    if (password_ == password)
        return;
    password_ = password;
    Q_EMIT fieldsChanged();
}

void LoginViewModel::setError(std::optional<std::string> error) {
    error_ = std::move(error);
}

// Without a known expiry a code or QR request never counts as expired.
bool LoginViewModel::expired() const {
    return expiresAt_ && *expiresAt_ <= now();
}

void LoginViewModel::stopPolling() {
    pollTimer_.stop();
}

// finished is sent only when this call is the one that completes result_, so a later close() or a
// second success sends nothing.
void LoginViewModel::finish(bool signedIn) {
    stopPolling();
    if (result_.complete(signedIn))
        Q_EMIT finished(signedIn);
}

// Resolves to true after a successful sign-in, and to false after close() or destruction.
QCoro::Task<bool> LoginViewModel::result() {
    Completer<bool> result = result_;
    co_return co_await result;
}

void LoginViewModel::request() {
    requestCode();
}

void LoginViewModel::verify() {
    checkCode(false);
}

void LoginViewModel::loginWithPassword() {
    signInWithPassword();
}

void LoginViewModel::startTv() {
    requestQr();
}

void LoginViewModel::close() {
    finish(false);
}

// Returns silently when a request is running, when a check is under way and waitForChecks is set,
// or once the page has finished. Consent is awaited first, and the object and busy_ are checked
// again afterwards, since another request may have started or the page may be gone.
QCoro::Task<void> LoginViewModel::userRequest(const char* what, bool waitForChecks, UserStep step) {
    if (busy_ || (waitForChecks && verifying_) || result_.isCompleted())
        co_return;
    QPointer<LoginViewModel> self(this);
    const bool consent = co_await ensureConsent_();
    if (!self || !consent || result_.isCompleted() || busy_)
        co_return;
    busy_ = true;
    setError(std::nullopt);
    Q_EMIT changed();
    try {
        const std::string installation = co_await api_.installationId();
        if (!self)
            co_return;
        auto running = step(installation);
        co_await std::move(running);
        if (!self || result_.isCompleted())
            co_return;
    } catch (...) {
        logSwallowed(logApi(), what, std::current_exception());
        if (self)
            setError(userError(std::current_exception()));
    }
    if (!self)
        co_return;
    busy_ = false;
    Q_EMIT changed();
}

// Posts the body, then saves the returned record through the API. Returns false when the page was
// destroyed in between, so callers stop touching members. Errors from the request or the save
// reach the caller.
QCoro::Task<bool> LoginViewModel::signInWith(std::string path, Json body) {
    QPointer<LoginViewModel> self(this);
    auto asking = api_.request(std::move(path), "POST", std::move(body));
    const Json record = co_await std::move(asking);
    if (!self)
        co_return false;
    auto saving = api_.save(record);
    co_await std::move(saving);
    co_return static_cast<bool>(self);
}

// Returns true after stopping the timer and showing `message`; callers then skip the network call.
bool LoginViewModel::stopWhenExpired(const char* message) {
    if (!expired())
        return false;
    stopPolling();
    setError(std::string(message));
    Q_EMIT changed();
    return true;
}

// Only the digest of codeVerifier_ goes out here. After this succeeds, the timer keeps checking,
// so confirming the emailed link signs in without typing the code.
QCoro::Task<void> LoginViewModel::requestCode() {
    return userRequest("asking for a sign-in code", true,
                       [this](std::string installation) -> QCoro::Task<void> {
                           QPointer<LoginViewModel> self(this);
                           const Json body{{"email", trimmed(email_)},
                                           {"code_challenge", digest(codeVerifier_)},
                                           {"device_name", deviceName()},
                                           {"installation_id", std::move(installation)}};
                           auto asking = api_.request("/auth/email/request", "POST", body);
                           const Json answer = co_await std::move(asking);
                           if (!self)
                               co_return;
                           challengeId_ = text(answer, "challenge_id").toStdString();
                           expiresAt_ = expiry(answer, now());
                           pollTimer_.start();
                       });
}

// A press sets busy_ as well as verifying_; a poll sets only verifying_ and records pollDone_, so
// a press can tell a background poll apart and wait for it.
QCoro::Task<void> LoginViewModel::checkCode(bool poll) {
    QPointer<LoginViewModel> self(this);
    // "Войти" pressed while a background poll is on its way waits for it rather than being
    // lost; the poll may even have signed in meanwhile.
    if (!poll && verifying_ && !busy_ && pollDone_) {
        Completer<void> running = *pollDone_;
        co_await running;
        if (!self)
            co_return;
    }
    if (verifying_ || !challengeId_ || result_.isCompleted())
        co_return;
    if (stopWhenExpired(codeExpired))
        co_return;
    verifying_ = true;
    if (!poll)
        busy_ = true;
    Q_EMIT changed();
    // Completed however the check ends, so a press waiting for this poll goes on.
    Completer<void> done;
    if (poll)
        pollDone_ = done;
    // The guard completes `done` on every exit, including early returns and exceptions, so a press
    // waiting on this poll never hangs.
    const auto release = qScopeGuard([done]() mutable { done.complete(); });
    try {
        const Json body{{"challenge_id", *challengeId_},
                        {"code_verifier", codeVerifier_},
                        {"code", poll ? std::string("poll") : trimmed(code_)}};
        auto signingIn = signInWith("/auth/email/verify", body);
        if (!co_await std::move(signingIn))
            co_return;
        // The flags are cleared before finish so the page's state is settled when finished is
        // sent.
        verifying_ = false;
        busy_ = false;
        pollDone_.reset();
        finish(true);
        co_return;
    } catch (...) {
        // A poll whose link is not confirmed yet is answered with an error: nothing to show.
        if (self && !poll)
            setError(userError(std::current_exception()));
    }
    // After a failure each kind of check undoes only what it set: a poll its pollDone_, a press
    // its busy_.
    if (!self)
        co_return;
    verifying_ = false;
    if (poll)
        pollDone_.reset();
    else
        busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> LoginViewModel::signInWithPassword() {
    return userRequest("signing in with a password", true,
                       [this](std::string installation) -> QCoro::Task<void> {
                           QPointer<LoginViewModel> self(this);
                           const Json body{{"email", trimmed(email_)},
                                           {"password", password_.toStdString()},
                                           {"device_name", deviceName()},
                                           {"installation_id", std::move(installation)}};
                           auto signingIn = signInWith("/auth/password", body);
                           if (!co_await std::move(signingIn))
                               co_return;
                           // busy_ is dropped here because userRequest returns early once result_
                           // is complete and would leave it set.
                           password_.clear();
                           Q_EMIT fieldsChanged();
                           busy_ = false;
                           finish(true);
                       });
}

QCoro::Task<void> LoginViewModel::requestQr() {
    // waitForChecks is false, so a new QR code can be asked for while a token poll is still under
    // way.
    return userRequest("asking for a sign-in QR code", false,
                       [this](std::string installation) -> QCoro::Task<void> {
                           QPointer<LoginViewModel> self(this);
                           const Json body{{"installation_id", std::move(installation)}};
                           auto asking = api_.request("/tv/request", "POST", body);
                           const Json answer = co_await std::move(asking);
                           if (!self)
                               co_return;
                           tvRequest_ = answer;
                           verificationUri_ = text(answer, "verification_uri");
                           userCode_ = text(answer, "user_code");
                           expiresAt_ = expiry(answer, now());
                           pollTimer_.start();
                       });
}

// Sets no busy_, so buttons stay usable while polling. Any error is taken as not confirmed yet,
// and clearing verifying_ lets the next tick try again.
QCoro::Task<void> LoginViewModel::pollQr() {
    if (verifying_ || !tvRequest_ || result_.isCompleted())
        co_return;
    if (stopWhenExpired(qrExpired))
        co_return;
    QPointer<LoginViewModel> self(this);
    verifying_ = true;
    try {
        // Missing fields are sent as null, because value() falls back to an empty Json.
        const Json body{{"device_code", tvRequest_->value("device_code", Json())},
                        {"device_secret", tvRequest_->value("device_secret", Json())}};
        auto signingIn = signInWith("/tv/token", body);
        if (!co_await std::move(signingIn))
            co_return;
        verifying_ = false;
        finish(true);
        co_return;
    } catch (...) {
        // Until the phone confirms, the service answers with an error: keep polling.
    }
    if (self)
        verifying_ = false;
}

// Drops the challenge, expiry, error and both fields, and stops the timer, so the other method
// starts fresh with no stale email poll.
void LoginViewModel::switchLoginMethod() {
    // Not held back by a background poll: the click would be lost for nothing the user can
    // see. A poll still on its way that signs in ends the page as it would have.
    if (busy_)
        return;
    stopPolling();
    passwordMode_ = !passwordMode_;
    challengeId_.reset();
    expiresAt_.reset();
    error_.reset();
    code_.clear();
    password_.clear();
    Q_EMIT fieldsChanged();
    Q_EMIT changed();
}

} // namespace lumivane
