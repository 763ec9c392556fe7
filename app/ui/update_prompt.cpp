/*
 * Shows the update checker's offer as a dialog over the home screen, once for each pair of offer
 * identity and manual-check count. A change in the checker, a return to "resumed", the retry timer
 * and a change of homeOnTop all call schedule, which defers present to a later event-loop pass.
 * present either opens the dialog through show or restarts the single-shot retry timer. show
 * publishes the offer in shown_ and waits on answer_, which answer or dispose completes. It then
 * may open the link, snoozes the offer, clears presenting_ and schedules again.
 */
#include "ui/update_prompt.h"

#include "domain/platform_words.h"
#include "domain/update_texts.h"

#include <QPointer>

namespace lumivane {

UpdatePrompt::UpdatePrompt(Inputs inputs, QObject* parent)
    : QObject(parent), updates_(inputs.updates), openLink_(std::move(inputs.open)),
      mayPresent_(std::move(inputs.mayPresent)) {
    // Single shot and restarted on each refusal, so at most one retry is ever pending.
    retry_.setSingleShot(true);
    retry_.setInterval(inputs.retry);
    // The timeout goes through schedule, not present, so the scheduled_ and presenting_ guards
    // still apply.
    connect(&retry_, &QTimer::timeout, this, &UpdatePrompt::schedule);
    updatesListener_ = connect(&updates_, &AppUpdates::changed, this, &UpdatePrompt::schedule);
    lifecycleListener_ =
        connect(&inputs.lifecycle, &AppLifecycle::stateChanged, this, [this](const QString& state) {
            // Every state is recorded, so present treats any state other than "resumed" as the
            // background; only "resumed" itself triggers a look.
            lifecycleState_ = state;
            if (state == QStringLiteral("resumed"))
                schedule();
        });
}

UpdatePrompt::~UpdatePrompt() {
    dispose();
}

void UpdatePrompt::dispose() {
    // The destructor calls this again after an explicit dispose, so the second call must do
    // nothing.
    if (!mounted_)
        return;
    mounted_ = false;
    retry_.stop();
    disconnect(updatesListener_);
    disconnect(lifecycleListener_);
    // A dialog still open is closed unanswered.
    Completer<bool> pending = answer_;
    // Resumes show with false: the offer is snoozed, but with mounted_ already false no link opens
    // and nothing is scheduled again.
    pending.complete(false);
}

QString UpdatePrompt::title() const {
    return QStringLiteral("Доступно обновление Lumivane");
}

QString UpdatePrompt::text() const {
    // Empty while no dialog is open; both texts re-read on openChanged.
    if (!shown_)
        return {};
    return QString::fromStdString(
        platformWords(updatePromptText(shown_->label(), shown_->channel)));
}

QString UpdatePrompt::laterButton() const {
    return QStringLiteral("Позже");
}

QString UpdatePrompt::actionButton() const {
    if (!shown_)
        return {};
    return QString::fromStdString(platformWords(updateChannelTexts(shown_->channel).action));
}

void UpdatePrompt::setHomeOnTop(bool onTop) {
    if (onTop == homeOnTop_)
        return;
    homeOnTop_ = onTop;
    Q_EMIT homeOnTopChanged();
    // Going off top also schedules; present then starts the retry timer, which keeps looking until
    // the home screen is back on top.
    schedule();
}

void UpdatePrompt::schedule() {
    // Without an offer nothing is scheduled, so the retry loop ends once the offer is gone.
    if (!mounted_ || scheduled_ || presenting_ || !updates_.offer())
        return;
    scheduled_ = true;
    // After the frame being drawn: the screen may still be settling from what announced this.
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        present();
    });
}

void UpdatePrompt::present() {
    const auto& offer = updates_.offer();
    if (!mounted_ || !offer || presenting_)
        return;
    // For identity "abc" after 2 manual checks the key is "abc:2"; the same offer stays silent
    // until another manual check raises the count.
    const std::string key = offer->identity() + ":" + std::to_string(updates_.manualChecks());
    if (key == lastKey_)
        return;
    // An unknown life-cycle state counts as the foreground.
    const bool foreground = !lifecycleState_ || *lifecycleState_ == QStringLiteral("resumed");
    // A missing mayPresent_ counts as not settled, so the prompt keeps retrying.
    if (mayPresent_ && mayPresent_() && foreground && homeOnTop_) {
        retry_.stop();
        presenting_ = true;
        // The key is taken before the answer, so a later look cannot reopen this offer while it is
        // shown.
        lastKey_ = key;
        // The returned task is not awaited: it suspends at the answer and carries on when the
        // dialog closes.
        show(*offer);
        return;
    }
    retry_.start();
}

QCoro::Task<void> UpdatePrompt::show(UpdateOffer offer) {
    // Each suspension may outlive this object; members are touched only after self is checked.
    QPointer<UpdatePrompt> self(this);
    answer_ = Completer<bool>();
    const Completer<bool> answer = answer_;
    shown_ = offer;
    Q_EMIT openChanged();
    // Resumes when answer or dispose completes the completer.
    const bool openLink = co_await answer;
    if (!self)
        co_return;
    shown_.reset();
    Q_EMIT openChanged();

    const auto& current = updates_.offer();
    // The link opens only if the checker still offers the same identity; a newer offer that
    // arrived meanwhile is not opened by this answer.
    if (openLink && mounted_ && current && current->identity() == offer.identity() && openLink_) {
        try {
            auto opening = openLink_();
            co_await std::move(opening);
        } catch (const std::exception&) {
            // The link's own dialog reported what it could.
        }
        if (!self)
            co_return;
    }
    // Every close, whether through the action or "later", snoozes the offer unless the checker is
    // already disposed.
    if (!updates_.disposed()) {
        auto putting = updates_.snooze(offer.identity());
        co_await std::move(putting);
        if (!self)
            co_return;
    }
    // Cleared only after the snooze, so a changed signal raised by it cannot start a second
    // dialog.
    presenting_ = false;
    if (mounted_)
        schedule();
}

void UpdatePrompt::answer(bool openLink) {
    // Without an open dialog the call does nothing.
    if (!shown_)
        return;
    Completer<bool> pending = answer_;
    pending.complete(openLink);
}

} // namespace lumivane
