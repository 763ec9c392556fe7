/*
 * Drives the day-pass offer over the home screen, asking at most once per foreground period, as
 * pending_ tracks. Life-cycle changes, update and the retry ticket lead to schedule, which defers
 * present through a DelayClock ticket. present either starts run or arms the retry ticket. run
 * loads the offer, checks the account and presentability again after the await, makes a child
 * VipDayDialogModel, waits for its result and opens checkout for a chosen plan. loading_ and
 * dialogOpen_ keep one run at a time. Device-id checks drop work begun for an account that is no
 * longer signed in.
 */
#include "ui/vip_day_prompt.h"

#include "common/log.h"
#include "domain/day_pass_offer.h"
#include "domain/tariff_offer.h"

#include <QPointer>

#include <stdexcept>

namespace lumivane {
namespace {

constexpr const char* vipDayCheckoutFailed =
    "Не удалось открыть оплату. Повторите попытку в разделе «Тарифы».";
constexpr int vipDaySnackMs = 4000;

} // namespace

VipDayPrompt::VipDayPrompt(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
    // Recorded up front, so the first update does not see the current account as a change.
    deviceId_ = inputs_.deviceId();
    lifecycleListener_ =
        connect(&inputs_.lifecycle, &AppLifecycle::stateChanged, this, &VipDayPrompt::onLifecycle);
    // pending_ starts true, so the first look is arranged at once.
    schedule();
}

VipDayPrompt::~VipDayPrompt() {
    dispose();
}

void VipDayPrompt::dispose() {
    if (!mounted_)
        return;
    mounted_ = false;
    inputs_.clock.cancel(frameTicket_);
    inputs_.clock.cancel(retryTicket_);
    // Both tickets are cancelled and zeroed, so no delayed callback reaches a disposed prompt.
    frameTicket_ = retryTicket_ = 0;
    disconnect(lifecycleListener_);
    // Dismissing resumes run, which finds mounted_ false and opens no checkout.
    closeDialog();
}

void VipDayPrompt::setHomeOnTop(bool onTop) {
    if (onTop == homeOnTop_)
        return;
    homeOnTop_ = onTop;
    // Nothing is scheduled here; a look held back while home was covered is picked up by the retry
    // ticket within one retry interval.
    Q_EMIT homeOnTopChanged();
}

void VipDayPrompt::update() {
    if (!mounted_)
        return;
    const std::string device = inputs_.deviceId();
    // A sign-out also counts: "A" becoming "" closes A's offer.
    if (device != deviceId_) {
        // Another sign-in (or a sign-out): the offer belonged to the previous account.
        deviceId_ = device;
        pending_ = true;
        // A checkout started for the previous account must not swallow the new account's ask.
        returningFromCheckout_ = false;
        closeDialog();
    }
    schedule();
}

void VipDayPrompt::onLifecycle(const QString& state) {
    lifecycleState_ = state;
    // Other states are only recorded; canPresent then treats the app as the background.
    if (state != QStringLiteral("resumed"))
        return;
    if (returningFromCheckout_) {
        // Back from the payment page this prompt opened: no offer on top of it.
        returningFromCheckout_ = false;
        pending_ = false;
    } else if (!dialogOpen_) {
        pending_ = true;
    }
    schedule();
}

bool VipDayPrompt::canPresent() const {
    // An unknown life-cycle state counts as the foreground.
    const bool foreground = !lifecycleState_ || *lifecycleState_ == QStringLiteral("resumed");
    return inputs_.enabled() && !inputs_.deviceId().empty() && foreground && homeOnTop_;
}

void VipDayPrompt::schedule() {
    // When disabled or signed out no retry is armed; only update or a life-cycle change starts
    // looking again.
    if (!mounted_ || !pending_ || scheduled_ || dialogOpen_ || loading_ || !inputs_.enabled() ||
        inputs_.deviceId().empty())
        return;
    scheduled_ = true;
    // After the frame being built: the screen may still be settling from what led here.
    frameTicket_ = inputs_.clock.after(std::chrono::milliseconds(0), [this] {
        frameTicket_ = 0;
        scheduled_ = false;
        present();
    });
}

void VipDayPrompt::restartRetry() {
    // Cancelled first, so at most one retry ticket exists.
    inputs_.clock.cancel(retryTicket_);
    retryTicket_ = inputs_.clock.after(inputs_.retry, [this] {
        retryTicket_ = 0;
        schedule();
    });
}

void VipDayPrompt::present() {
    if (!mounted_ || !pending_ || dialogOpen_ || loading_)
        return;
    if (!canPresent()) {
        // pending_ stays true, so the ask waits instead of being dropped.
        restartRetry();
        return;
    }
    // Not awaited: run sets loading_ before it first suspends, which blocks further looks.
    run();
}

QCoro::Task<void> VipDayPrompt::run() {
    QPointer<VipDayPrompt> self(this);
    // Captured so that results arriving for another account are dropped.
    const std::string device = inputs_.deviceId();
    loading_ = true;
    try {
        auto loading = inputs_.loadOffer();
        const Json offer = co_await std::move(loading);
        if (!self)
            co_return;
        // The account changed or the screen went during loading: the offer is dropped, and
        // schedule asks again if it is still pending.
        if (!mounted_ || inputs_.deviceId() != device) {
            loading_ = dialogOpen_ = false;
            schedule();
            co_return;
        }
        if (!canPresent()) {
            // pending_ is still true here, so the retry will ask for the offer again.
            restartRetry();
            loading_ = dialogOpen_ = false;
            schedule();
            co_return;
        }
        // Asked once per foreground period, whatever the answer.
        pending_ = false;
        // An ineligible offer ends the period quietly; pending_ is already false, so only the next
        // resume or account change asks again.
        if (!dayPassEligible(offer)) {
            loading_ = dialogOpen_ = false;
            co_return;
        }

        dialogOpen_ = true;
        auto* dialog = new VipDayDialogModel(
            offer, inputs_.webHost, [this, device] { return hideFor(device); }, this);
        dialog_ = dialog;
        Q_EMIT dialogChanged();
        auto waiting = dialog->result();
        const std::optional<Json> plan = co_await std::move(waiting);
        if (!self)
            co_return;
        // Cleared only if it is still this dialog.
        if (dialog_ == dialog) {
            dialog_ = nullptr;
            Q_EMIT dialogChanged();
        }
        // Deleted on a later event-loop pass, since the call that closed it may still be running.
        dialog->deleteLater();

        if (plan && mounted_ && inputs_.deviceId() == device) {
            // An address that fails against webHost yields nothing, and the plan is then ignored.
            if (const auto address = tariffPaymentUri(*plan, inputs_.webHost)) {
                // The browser takes the foreground; coming back from it is no new period.
                returningFromCheckout_ = true;
                try {
                    auto opening = inputs_.openCheckout(*address);
                    co_await std::move(opening);
                } catch (...) {
                    logSwallowed(logUi(), "opening the day-pass payment page",
                                 std::current_exception());
                    if (!self)
                        co_return;
                    // The flag is cleared so the next return asks again; the message stays for
                    // 4000 ms.
                    returningFromCheckout_ = false;
                    Q_EMIT snack(QString::fromUtf8(vipDayCheckoutFailed), vipDaySnackMs);
                }
                if (!self)
                    co_return;
            }
        }
        loading_ = dialogOpen_ = false;
        // Usually a no-op, since pending_ is already false for this period.
        schedule();
    } catch (...) {
        // Silent: the next return to the foreground asks again.
        logSwallowed(logApi(), "asking for the day-pass offer", std::current_exception());
        if (!self)
            co_return;
        // Nothing retries a failed load in this period.
        pending_ = loading_ = dialogOpen_ = false;
    }
}

QCoro::Task<void> VipDayPrompt::hideFor(std::string deviceId) {
    // Throws rather than recording a hide for an account that is no longer signed in.
    if (!mounted_ || inputs_.deviceId() != deviceId)
        throw std::logic_error("Account changed");
    auto hiding = inputs_.hideOffer();
    co_await std::move(hiding);
}

void VipDayPrompt::closeDialog() {
    // Dismissing completes the dialog's result; run's continuation then clears dialog_ and the
    // flags.
    if (dialog_)
        dialog_->dismiss();
}

} // namespace lumivane
