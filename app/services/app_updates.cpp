/*
 * Runs update checks and holds their result: the current offer, a status sentence and the time of
 * the next automatic check. start() creates the periodic timer and checks at once, and check()
 * skips while a check runs or, for automatic checks, before nextCheck_. runCheck reads the
 * install, the store build on the "play" channel and the manifest, each through bounded(). It then
 * merges those into an offer and applies the snooze that snooze() saved in the secure store.
 * bounded() registers a failure callback in pending_, so dispose() makes every waiting step throw
 * UpdatesDisposedError. Every await is followed by a QPointer check, because the object may be
 * deleted meanwhile.
 */
#include "services/app_updates.h"

#include "common/async.h"
#include "common/log.h"
#include "services/store_keys.h"

#include <QPointer>

namespace lumivane {
namespace {

const char* const updateDevelopmentStatus =
    "Обновления доступны в установленных выпускных сборках.";
const char* const updateNoneStatus = "Обновлений для вашего канала пока нет.";
const char* const updateFoundStatus = "Доступно обновление Lumivane";
const char* const updateFailedStatus =
    "Не удалось проверить обновления. Проверьте интернет и повторите попытку.";

constexpr auto successInterval = std::chrono::hours(6);
constexpr auto failureInterval = std::chrono::minutes(15);
constexpr auto snoozeLength = std::chrono::hours(24);

// The snooze end is written in this ISO form and parsed back with the same format in snoozed().
QString utcText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime later(const QDateTime& time, std::chrono::seconds by) {
    return time.addSecs(by.count());
}

} // namespace

AppUpdates::AppUpdates(AppUpdatesSources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {}

AppUpdates::~AppUpdates() {
    // Disposing fails any awaited step, so pending checks end instead of waiting on a deleted
    // object.
    dispose();
}

void AppUpdates::notify() {
    if (!disposed_)
        Q_EMIT changed();
}

void AppUpdates::start() {
    if (disposed_)
        return;
    // The timer is created once; a repeated start() only runs another check.
    if (!periodic_) {
        periodic_ = new QTimer(this);
        periodic_->setInterval(sources_.period);
        connect(periodic_, &QTimer::timeout, this, [this] { check(); });
        periodic_->start();
    }
    check();
}

void AppUpdates::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    if (periodic_)
        periodic_->stop();
    // Each failure resumes its check at once; take the list first.
    auto pending = std::move(pending_);
    // The moved-from map is left valid but unspecified, so it is cleared to be certainly empty.
    pending_.clear();
    for (auto& [id, fail] : pending)
        fail();
}

template <typename T>
QCoro::Task<T> AppUpdates::bounded(QCoro::Task<T> step, std::chrono::milliseconds limit) {
    // Inside the coroutine the throw surfaces when the returned task is awaited, not at the call.
    if (disposed_)
        throw UpdatesDisposedError();
    Completer<T> result;
    const int id = nextPending_++;
    // This entry is what dispose() calls. The callback fails the same result that is awaited
    // below, with UpdatesDisposedError.
    pending_[id] = [result]() mutable { result.fail(UpdatesDisposedError()); };
    auto limited = withTimeout(std::move(step), limit, "update check");
    detail::forward(std::move(limited), result);
    QPointer<AppUpdates> self(this);
    std::exception_ptr failure;
    std::optional<T> value;
    try {
        auto awaiting = result.take();
        value.emplace(co_await awaiting);
    } catch (...) {
        failure = std::current_exception();
    }
    // The entry is removed on success and on failure, but only while the object exists; after
    // deletion pending_ is gone.
    if (self)
        pending_.erase(id);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*value);
}

QCoro::Task<void> AppUpdates::check(bool manual) {
    if (disposed_ || checking_)
        co_return;
    // Automatic checks wait for nextCheck_, while manual ones always run. After a failure at
    // 10:00, a timer tick at 10:05 returns at once, since the next check is due at 10:15.
    if (!manual && nextCheck_ && sources_.clock() < *nextCheck_)
        co_return;
    auto running = runCheck(manual);
    co_await std::move(running);
}

QCoro::Task<void> AppUpdates::runCheck(bool manual) {
    QPointer<AppUpdates> self(this);
    checking_ = true;
    // Clears the old sentence and notifies, so the page can show a check in progress.
    status_.reset();
    notify();

    try {
        auto reading = bounded(sources_.install(), sources_.installLimit);
        const UpdateInstall install = co_await std::move(reading);
        if (!self)
            co_return;
        // A development install stops here without setting nextCheck_, so each timer tick repeats
        // this short path.
        if (install.channel == "development") {
            if (!disposed_)
                status_ = updateDevelopmentStatus;
            checking_ = false;
            notify();
            co_return;
        }

        std::optional<std::int64_t> storeBuild;
        // A failed store query is only logged, and storeBuild stays empty.
        if (install.channel == "play") {
            try {
                auto asking = bounded(sources_.storeBuild(), sources_.storeBuildLimit);
                storeBuild = co_await std::move(asking);
            } catch (...) {
                logSwallowed(logApi(), "reading the store's build", std::current_exception());
            }
            if (!self)
                co_return;
        }

        std::optional<UpdateOffer> offer;
        try {
            auto fetching = bounded(sources_.manifest(), sources_.manifestLimit);
            const std::string manifest = co_await std::move(fetching);
            if (!self)
                co_return;
            offer = chooseUpdate(manifest, install, sources_.links);
        } catch (...) {
            // Without a store build a manifest failure fails the whole check; with one, the check
            // goes on from the store build alone.
            if (!storeBuild)
                throw;
            logSwallowed(logApi(), "reading the update manifest", std::current_exception());
        }
        if (!self)
            co_return;

        // With install build 100 and store build 105, a manifest offer of 103 is replaced by a
        // "play" offer of 105, and one of 105 is kept. With install build 105, any offer is
        // cleared, including one from the manifest.
        if (storeBuild) {
            const std::int64_t offered = *storeBuild;
            if (install.build < offered && (!offer || offer->build != offered))
                offer = UpdateOffer{{}, offered, sources_.links.play, "play"};
            else if (install.build >= offered)
                offer.reset();
        }

        bool hidden = false;
        // Manual checks ignore the snooze, so the user sees a dismissed offer when they ask.
        if (!manual && offer) {
            auto lookingUp = snoozed(*offer);
            hidden = co_await std::move(lookingUp);
            if (!self)
                co_return;
        }
        if (!disposed_) {
            // A snoozed offer is kept out of offer_ and leaves no status sentence.
            offer_ = hidden ? std::nullopt : offer;
            if (manual)
                ++manualChecks_;
            if (!offer)
                status_ = updateNoneStatus;
            else if (hidden)
                status_.reset();
            else
                status_ = updateFoundStatus;
            const QDateTime now = sources_.clock();
            // After a success the next automatic check comes 6 hours later; the time is also saved
            // to the store.
            nextCheck_ = later(now, successInterval);
            auto saving = storeQuietly(store_keys::updatesLastSuccess, utcText(now));
            co_await std::move(saving);
            if (!self)
                co_return;
        }
    } catch (...) {
        if (!self)
            co_return;
        logSwallowed(logApi(), "checking for updates", std::current_exception());
        // A failure, disposal included, retries after 15 minutes. Only manual checks show the
        // failure sentence, and automatic ones leave the status empty.
        nextCheck_ = later(sources_.clock(), failureInterval);
        if (manual && !disposed_)
            status_ = updateFailedStatus;
    }
    checking_ = false;
    notify();
}

QCoro::Task<bool> AppUpdates::snoozed(const UpdateOffer& offer) {
    const std::string identity = offer.identity();
    try {
        auto readingDismissed = sources_.store.read(store_keys::updatesDismissed);
        const auto dismissed = co_await std::move(readingDismissed);
        auto readingUntil = sources_.store.read(store_keys::updatesSnoozeUntil);
        const auto until = co_await std::move(readingUntil);
        // Both keys must be present and the saved identity must match this offer, so an offer with
        // a different identity ignores an earlier snooze.
        if (!dismissed || dismissed->toStdString() != identity || !until)
            co_return false;
        // An unparsable end time counts as not snoozed.
        const QDateTime end = QDateTime::fromString(*until, Qt::ISODateWithMs);
        co_return end.isValid() && sources_.clock() < end;
    } catch (...) {
        // Without the snooze the offer shows again, which is the safer side.
        logSwallowed(logStore(), "reading the update snooze", std::current_exception());
        co_return false;
    }
}

QCoro::Task<void> AppUpdates::snooze(std::optional<std::string> identity) {
    // Without an identity the current offer is snoozed. A mismatched identity, for an offer
    // already replaced, is ignored.
    if (!offer_ || (identity && *identity != offer_->identity()))
        co_return;
    QPointer<AppUpdates> self(this);
    const QString dismissed = QString::fromStdString(offer_->identity());
    // The offer is hidden before the writes, so the page updates at once even when saving is slow
    // or fails.
    offer_.reset();
    notify();
    const QString until = utcText(later(sources_.clock(), snoozeLength));
    auto first = storeQuietly(store_keys::updatesDismissed, dismissed);
    co_await std::move(first);
    if (!self)
        co_return;
    // The end time is 24 hours from now. It is written only while the object exists, after the
    // identity.
    auto second = storeQuietly(store_keys::updatesSnoozeUntil, until);
    co_await std::move(second);
}

// Failures are logged and swallowed, so a store error never fails the check or the snooze that
// called it.
QCoro::Task<void> AppUpdates::storeQuietly(QString key, QString value) {
    try {
        auto writing = sources_.store.write(std::move(key), std::move(value));
        co_await std::move(writing);
    } catch (...) {
        logSwallowed(logStore(), "saving an update setting", std::current_exception());
    }
}

} // namespace lumivane
