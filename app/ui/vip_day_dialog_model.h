#pragma once

#include "common/async.h"
#include "common/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

namespace lumivane {

// The VAD2000 offer: what it gives, a button for each plan, "Не показывать больше" and the way to
// stay with the current tariff. It closes only through its own buttons: with the chosen plan, or
// with none. Asked not to show the offer again, it first has the service record that; when that
// fails it stays open and says so.
class VipDayDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The day-pass prompt opens the dialog.")
    Q_PROPERTY(QString title READ title CONSTANT)
    // The three lines of what VAD2000 gives.
    Q_PROPERTY(QStringList features READ features CONSTANT)
    Q_PROPERTY(QString currentTariff READ currentTariff CONSTANT)
    // One map a plan, in the offer's order: "line", "button" and "enabled" (the plan has a valid
    // payment address).
    Q_PROPERTY(QVariantList plans READ plans CONSTANT)
    Q_PROPERTY(QString dontShowAgainLabel READ dontShowAgainLabel CONSTANT)
    Q_PROPERTY(bool dontShowAgain READ dontShowAgain WRITE setDontShowAgain NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Empty unless recording "Не показывать больше" failed.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString continueLabel READ continueLabel CONSTANT)

public:
    // Has the service stop offering it to this account.
    using Hide = std::function<QCoro::Task<void>()>;

    VipDayDialogModel(Json offer, std::string webHost, Hide hide, QObject* parent = nullptr);

    QString title() const;
    QStringList features() const;
    QString currentTariff() const;
    QVariantList plans() const;
    QString dontShowAgainLabel() const { return QStringLiteral("Не показывать больше"); }
    bool dontShowAgain() const { return dontShowAgain_; }
    void setDontShowAgain(bool value);
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    QString continueLabel() const;

    // A plan's button, by its place in `plans`; a plan without a valid address is ignored.
    Q_INVOKABLE void choosePlan(int index);
    // "Продолжить с …": closes without a plan.
    Q_INVOKABLE void continueCurrent();
    // Ignored while a choice is being recorded. With "Не показывать больше" ticked the hide is
    // recorded first; then the dialog closes with `plan`.
    QCoro::Task<void> choose(std::optional<Json> plan);
    // Closes without a plan from outside (another account signed in, the screen going).
    void dismiss();
    // The plan the dialog closed with, or none.
    QCoro::Task<std::optional<Json>> result() const;
    bool isClosed() const { return result_.isCompleted(); }

Q_SIGNALS:
    void changed();

private:
    Json offer_;
    Json plans_;
    std::string webHost_;
    Hide hide_;
    bool dontShowAgain_ = false;
    bool busy_ = false;
    QString error_;
    Completer<std::optional<Json>> result_;
};

} // namespace lumivane
