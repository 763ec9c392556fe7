#pragma once

#include "domain/update_choice.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumivane {

// A step of a check that was still running when the checker was disposed.
class UpdatesDisposedError : public std::runtime_error {
public:
    UpdatesDisposedError() : std::runtime_error("disposed") {}
};

// Where a check gets what it compares, and how long each step may take.
struct AppUpdatesSources {
    // What is installed; may ask the host.
    std::function<QCoro::Task<UpdateInstall>()> install;
    // The manifest's JSON text; fails when the service gives none.
    std::function<QCoro::Task<std::string>()> manifest;
    // The build the store offers, for the "play" channel only.
    std::function<QCoro::Task<std::optional<std::int64_t>>()> storeBuild;
    platform::SecureStore& store;
    UpdateLinks links;
    // Now, in any time zone; every stored time is written in UTC.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    std::chrono::milliseconds installLimit = std::chrono::seconds(8);
    std::chrono::milliseconds storeBuildLimit = std::chrono::seconds(6);
    std::chrono::milliseconds manifestLimit = std::chrono::seconds(20);
    std::chrono::milliseconds period = std::chrono::minutes(15);
};

// Finds out whether a newer release exists for this installation and remembers which offer the
// user put off. Automatic checks run at most every six hours after a success and fifteen
// minutes after a failure; a manual check always runs and says how it went. Nothing is
// downloaded: an offer is a link for the browser or the store.
class AppUpdates : public QObject {
    Q_OBJECT

public:
    explicit AppUpdates(AppUpdatesSources sources, QObject* parent = nullptr);
    ~AppUpdates() override;

    const std::optional<UpdateOffer>& offer() const { return offer_; }
    bool checking() const { return checking_; }
    // The version section's sentence about the last check, when it has one.
    const std::optional<std::string>& status() const { return status_; }
    // Finished manual checks: each one may present the same offer again.
    int manualChecks() const { return manualChecks_; }
    const std::optional<QDateTime>& nextCheck() const { return nextCheck_; }
    bool disposed() const { return disposed_; }

    // Checks now and then every period; a second call only checks.
    void start();
    QCoro::Task<void> check(bool manual = false);
    // Hides the current offer for 24 hours, when `identity` is none or names it.
    QCoro::Task<void> snooze(std::optional<std::string> identity = std::nullopt);
    // Stops the timer and fails every running step; nothing is announced afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    QCoro::Task<T> bounded(QCoro::Task<T> step, std::chrono::milliseconds limit);
    QCoro::Task<void> runCheck(bool manual);
    QCoro::Task<bool> snoozed(const UpdateOffer& offer);
    QCoro::Task<void> storeQuietly(QString key, QString value);
    void notify();

    AppUpdatesSources sources_;
    std::optional<UpdateOffer> offer_;
    bool checking_ = false;
    std::optional<std::string> status_;
    int manualChecks_ = 0;
    std::optional<QDateTime> nextCheck_;
    QTimer* periodic_ = nullptr;
    // The running bounded steps, each with the action that fails it at once.
    std::map<int, std::function<void()>> pending_;
    int nextPending_ = 0;
    bool disposed_ = false;
};

} // namespace lumivane
