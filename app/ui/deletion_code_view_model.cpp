/*
 * Drives the dialog that confirms account deletion with a six-digit code from the mail. setCode
 * trims input to digits, and submit starts check, which sends the code through the request. On
 * success check completes result_ with the service's answer; on failure it shows a readable error
 * and leaves the dialog open. cancel and the destructor complete result_ with none, and the caller
 * waits on it through result().
 */
#include "ui/deletion_code_view_model.h"

#include "common/log.h"
#include "services/user_error.h"

#include <QPointer>
#include <QRegularExpression>

namespace lumivane {

DeletionCodeViewModel::DeletionCodeViewModel(DeletionCodeRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {}

DeletionCodeViewModel::~DeletionCodeViewModel() {
    // Completing with none here gives a waiting result() an empty answer if the dialog goes first.
    result_.complete(std::nullopt);
}

void DeletionCodeViewModel::setCode(const QString& code) {
    QString digits;
    // Non-digits are dropped and digits after the sixth are ignored, so "12-34 5678" becomes
    // "123456".
    for (const QChar c : code)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 6)
            digits.append(c);
    code_ = digits;
    Q_EMIT changed();
}

void DeletionCodeViewModel::submit() {
    check();
}

QCoro::Task<void> DeletionCodeViewModel::check() {
    // A second submit while a check runs, or after the dialog has an outcome, does nothing.
    if (busy_ || result_.isCompleted())
        co_return;
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    // setCode already caps the code at six digits, so only a shorter code fails here.
    if (!sixDigits.match(code_).hasMatch()) {
        error_ = QStringLiteral("Введите 6 цифр из письма");
        Q_EMIT changed();
        co_return;
    }
    // The object may be destroyed during the await. self turns null then, and no member is
    // touched.
    QPointer<DeletionCodeViewModel> self(this);
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    try {
        auto checking = request_.submit(code_.toStdString());
        const Json answer = co_await std::move(checking);
        if (!self)
            co_return;
        busy_ = false;
        result_.complete(answer);
        Q_EMIT changed();
        co_return;
    } catch (...) {
        logSwallowed(logApi(), "confirming the account deletion", std::current_exception());
        if (self)
            error_ = QString::fromStdString(userError(std::current_exception()));
    }
    if (!self)
        co_return;
    busy_ = false;
    Q_EMIT changed();
}

void DeletionCodeViewModel::cancel() {
    if (busy_)
        return;
    result_.complete(std::nullopt);
}

QCoro::Task<std::optional<Json>> DeletionCodeViewModel::result() {
    // The wait goes through a copy held in the coroutine frame, so it does not read through `this`
    // once started.
    Completer<std::optional<Json>> result = result_;
    co_return co_await result;
}

} // namespace lumivane
