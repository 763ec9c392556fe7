/*
 * Backs the day-pass offer dialog. It reads the title, the current-tariff line, the continue label
 * and the plan rows from the offer JSON through the dayPass helpers. Closing means completing
 * result_ with a plan or with none. choosePlan and continueCurrent both go through choose. When
 * "don't show again" is ticked, choose first awaits hide_ and, if that fails, leaves the dialog
 * open with error_ set. busy_ locks further choices and the checkbox while one is being recorded,
 * and the owner awaits the outcome through result().
 */
#include "ui/vip_day_dialog_model.h"

#include "common/log.h"
#include "domain/day_pass_offer.h"

#include <QPointer>
#include <QVariantMap>

namespace lumivane {
namespace {

constexpr const char* vipDayHideFailed = "Не удалось сохранить настройку. Повторите попытку.";

} // namespace

// plans_ is built from offer_ in the initialiser list; this relies on offer_ being declared before
// plans_.
VipDayDialogModel::VipDayDialogModel(Json offer, std::string webHost, Hide hide, QObject* parent)
    : QObject(parent), offer_(std::move(offer)), plans_(dayPassPlans(offer_)),
      webHost_(std::move(webHost)), hide_(std::move(hide)) {}

QString VipDayDialogModel::title() const {
    return QString::fromStdString(dayPassTitle(offer_));
}

QStringList VipDayDialogModel::features() const {
    return {QStringLiteral("2000 ГБ VLESS и неограниченное число устройств."),
            QStringLiteral("Безлимитный трафик в WireGuard-конфигурациях."),
            QStringLiteral("Обход белых списков в мобильных сетях МегаФон, Yota, МТС, Билайн, T2 "
                           "и других.")};
}

QString VipDayDialogModel::currentTariff() const {
    return QString::fromStdString(dayPassCurrentTariffLine(offer_));
}

QVariantList VipDayDialogModel::plans() const {
    // Read once for all rows; it changes every plan's button wording.
    const bool hasDayPurchase = dayPassHasDayPurchase(offer_);
    QVariantList list;
    for (const auto& plan : plans_) {
        QVariantMap row;
        row.insert(QStringLiteral("line"), QString::fromStdString(dayPassPlanLine(plan)));
        row.insert(QStringLiteral("button"),
                   QString::fromStdString(dayPassPlanButton(plan, hasDayPurchase)));
        // A plan is enabled only if it is valid against webHost_.
        row.insert(QStringLiteral("enabled"), dayPassPlanEnabled(plan, webHost_));
        list.push_back(row);
    }
    return list;
}

QString VipDayDialogModel::continueLabel() const {
    return QString::fromStdString(dayPassContinueLabel(offer_));
}

void VipDayDialogModel::setDontShowAgain(bool value) {
    // While a choice is being recorded the box keeps the value that choice started with.
    if (busy_ || value == dontShowAgain_)
        return;
    dontShowAgain_ = value;
    Q_EMIT changed();
}

void VipDayDialogModel::choosePlan(int index) {
    // Out-of-range indexes are ignored: with 3 plans, index 3 or -1 does nothing.
    if (index < 0 || index >= static_cast<int>(plans_.size()))
        return;
    const Json& plan = plans_[static_cast<std::size_t>(index)];
    // Checked again here, since the call can arrive whatever the row's "enabled" value.
    if (!dayPassPlanEnabled(plan, webHost_))
        return;
    choose(plan);
}

void VipDayDialogModel::continueCurrent() {
    choose(std::nullopt);
}

QCoro::Task<void> VipDayDialogModel::choose(std::optional<Json> plan) {
    // One choice at a time, and none once the dialog has closed.
    if (busy_ || isClosed())
        co_return;
    QPointer<VipDayDialogModel> self(this);
    busy_ = true;
    error_.clear();
    // The busy state and the cleared error are announced before any suspension.
    Q_EMIT changed();
    if (dontShowAgain_) {
        try {
            auto hiding = hide_();
            co_await std::move(hiding);
        } catch (...) {
            logSwallowed(logApi(), "hiding the day-pass offer", std::current_exception());
            // The model may have been deleted while hiding; nothing is touched then.
            if (!self)
                co_return;
            // Busy is released so the user can try again or untick the box.
            busy_ = false;
            error_ = QString::fromUtf8(vipDayHideFailed);
            Q_EMIT changed();
            co_return;
        }
        if (!self)
            co_return;
    }
    // On success busy_ stays true: the dialog is closing.
    result_.complete(std::move(plan));
}

void VipDayDialogModel::dismiss() {
    // No hide is recorded, even with the box ticked.
    result_.complete(std::optional<Json>());
}

QCoro::Task<std::optional<Json>> VipDayDialogModel::result() const {
    const Completer<std::optional<Json>> result = result_;
    co_return co_await result;
}

} // namespace lumivane
