#pragma once

#include "common/async.h"
#include "common/json.h"
#include "state/home_presenter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lumivane {

// The login page: sign-in by a code or link sent by e-mail, by e-mail and password, or by a QR
// code confirmed on a phone. Every way ends with the service's credentials record handed to
// the API client's `save`; the page then finishes with true.
class LoginViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The presenter opens the login page.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    // The form's fixed words.
    Q_PROPERTY(QString emailLabel READ emailLabel CONSTANT)
    Q_PROPERTY(QString passwordLabel READ passwordLabel CONSTANT)
    Q_PROPERTY(QString codeLabel READ codeLabel CONSTANT)
    Q_PROPERTY(QString signInButton READ signInButton CONSTANT)
    Q_PROPERTY(QString requestButton READ requestButton CONSTANT)
    Q_PROPERTY(QString resendButton READ resendButton CONSTANT)
    Q_PROPERTY(QString linkHint READ linkHint CONSTANT)
    Q_PROPERTY(QString qrHint READ qrHint CONSTANT)
    Q_PROPERTY(QString newQrButton READ newQrButton CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(bool tvMode READ tvMode CONSTANT)
    Q_PROPERTY(bool passwordMode READ passwordMode NOTIFY changed)
    Q_PROPERTY(bool showsQr READ showsQr NOTIFY changed)
    Q_PROPERTY(bool challengePending READ challengePending NOTIFY changed)
    Q_PROPERTY(QString verificationUri READ verificationUri NOTIFY changed)
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
    Q_PROPERTY(bool switchVisible READ switchVisible NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    using Clock = std::function<QDateTime()>;

    // `pollInterval` is how often a pending code or QR request is checked.
    LoginViewModel(LoginRequest request, QObject* parent = nullptr, Clock clock = {},
                   std::chrono::milliseconds pollInterval = std::chrono::seconds(6));
    ~LoginViewModel() override;

    QString title() const;
    QString heading() const;
    QString intro() const;
    QString emailLabel() const { return QStringLiteral("Email"); }
    QString passwordLabel() const { return QStringLiteral("Пароль"); }
    QString codeLabel() const { return QStringLiteral("Код из письма"); }
    QString signInButton() const { return QStringLiteral("Войти"); }
    QString requestButton() const { return QStringLiteral("Получить код и ссылку"); }
    QString resendButton() const { return QStringLiteral("Отправить новое письмо"); }
    QString linkHint() const {
        return QStringLiteral("Или откройте ссылку из письма и подтвердите вход. Приложение "
                              "продолжит автоматически.");
    }
    QString qrHint() const {
        return QStringLiteral(
            "Отсканируйте QR телефоном, войдите по email и подтвердите этот код.");
    }
    QString newQrButton() const { return QStringLiteral("Обновить QR-код"); }
    QString closeLabel() const { return QStringLiteral("Закрыть"); }
    QString email() const { return email_; }
    void setEmail(const QString& email);
    QString code() const { return code_; }
    // Keeps digits only, at most six.
    void setCode(const QString& code);
    QString password() const { return password_; }
    void setPassword(const QString& password);
    bool tvMode() const { return tvMode_; }
    bool passwordMode() const { return passwordMode_; }
    // The QR view rather than the e-mail form.
    bool showsQr() const { return tvMode_ && !passwordMode_; }
    bool challengePending() const { return challengeId_.has_value(); }
    QString verificationUri() const { return verificationUri_; }
    QString userCode() const { return userCode_; }
    QString switchLabel() const;
    bool switchVisible() const { return !challengeId_; }
    QString error() const { return error_ ? QString::fromStdString(*error_) : QString(); }
    bool busy() const { return busy_; }

    // Asks for a code and a link by e-mail (again: a new challenge, the same verifier).
    Q_INVOKABLE void request();
    // Checks the typed code.
    Q_INVOKABLE void verify();
    Q_INVOKABLE void loginWithPassword();
    // Asks for a new QR code.
    Q_INVOKABLE void startTv();
    // Between the password form and the code (or QR) form.
    Q_INVOKABLE void switchLoginMethod();
    // The user closed the page without signing in.
    Q_INVOKABLE void close();

    // The same steps, awaitable.
    QCoro::Task<void> requestCode();
    QCoro::Task<void> checkCode(bool poll);
    QCoro::Task<void> signInWithPassword();
    QCoro::Task<void> requestQr();

    // True once signed in; false when closed first.
    QCoro::Task<bool> result();

Q_SIGNALS:
    void changed();
    void fieldsChanged();
    // The page is done: `signedIn` as `result` gives it.
    void finished(bool signedIn);

private:
    // What a user-started request does once the disclosure was answered, with this
    // installation's id.
    using UserStep = std::function<QCoro::Task<void>(std::string installation)>;
    // The steps every user-started request shares: none while one runs (nor, when
    // `waitForChecks`, while a code check runs), the disclosure first, busy with the error line
    // cleared, and a failure shown under the form.
    QCoro::Task<void> userRequest(const char* what, bool waitForChecks, UserStep step);
    QCoro::Task<void> pollQr();
    // Sends a request whose answer is the credentials record and saves it; false when the page
    // went away meanwhile. Failures pass on.
    QCoro::Task<bool> signInWith(std::string path, Json body);
    // When the code or QR request has expired: polling stops and `message` is shown.
    bool stopWhenExpired(const char* message);
    bool expired() const;
    void stopPolling();
    void finish(bool signedIn);
    void setError(std::optional<std::string> error);
    QDateTime now() const;

    ClientApi& api_;
    std::function<QCoro::Task<bool>()> ensureConsent_;
    Clock clock_;
    const bool tvMode_;
    const bool restoring_;
    // Made once, for every code asked for from this page.
    const std::string codeVerifier_;
    QString email_;
    QString code_;
    QString password_;
    std::optional<std::string> challengeId_;
    std::optional<QDateTime> expiresAt_;
    std::optional<Json> tvRequest_;
    QString verificationUri_;
    QString userCode_;
    std::optional<std::string> error_;
    bool busy_ = false;
    bool verifying_ = false;
    // Set while a background code check runs.
    std::optional<Completer<void>> pollDone_;
    bool passwordMode_ = false;
    QTimer pollTimer_;
    bool qrPolling_ = false;
    Completer<bool> result_;
};

} // namespace lumivane
