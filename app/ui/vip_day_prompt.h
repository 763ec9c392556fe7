#pragma once

#include "common/json.h"
#include "state/app_lifecycle.h"
#include "state/delay_clock.h"
#include "ui/vip_day_dialog_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lumivane {

// Offers VAD2000 for a day or a month over the home screen, at most once each time the app comes
// to the foreground: it asks the service whether the offer applies to this account and, when it
// does, shows the dialog. It waits while another page or dialog covers the home screen or the app
// is in the background, looking again every two seconds. Coming back from the payment page it
// opened brings no new offer; another sign-in asks again for the new account.
class VipDayPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen object makes the day-pass prompt.")
    // The open offer, else null.
    Q_PROPERTY(lumivane::VipDayDialogModel* dialog READ dialog NOTIFY dialogChanged)
    // Set by the window: no other page or dialog lies over the home screen.
    Q_PROPERTY(bool homeOnTop READ homeOnTop WRITE setHomeOnTop NOTIFY homeOnTopChanged)

public:
    struct Inputs {
        // The offer may be asked for: a directly distributed app, started, the data disclosure
        // accepted, no action running and no WireGuard transition.
        std::function<bool()> enabled;
        // The signed-in device's id; empty when signed out.
        std::function<std::string()> deviceId;
        // The service's offer for this account ("eligible", "title", "plans", ...).
        std::function<QCoro::Task<Json>()> loadOffer;
        // Records that this account wants no more offers.
        std::function<QCoro::Task<void>()> hideOffer;
        // Hands a payment address to the browser; fails when nothing opened it.
        std::function<QCoro::Task<void>(std::string address)> openCheckout;
        AppLifecycle& lifecycle;
        DelayClock& clock;
        // The only host payment addresses may name.
        std::string webHost;
        std::chrono::milliseconds retry = std::chrono::seconds(2);
    };

    explicit VipDayPrompt(Inputs inputs, QObject* parent = nullptr);
    ~VipDayPrompt() override;

    VipDayDialogModel* dialog() const { return dialog_; }
    bool homeOnTop() const { return homeOnTop_; }
    void setHomeOnTop(bool onTop);

    // Something the prompt depends on may have changed (what `enabled` reads, the signed-in
    // device): another device id closes an open offer and asks again; then it schedules.
    void update();
    // Looks after the next frame, when an offer is still to be asked for and nothing holds it.
    void schedule();
    // The home screen is going: no more looks, no more listening; an open offer closes.
    void dispose();

    // An offer is still to be asked for in this foreground period.
    bool pending() const { return pending_; }

Q_SIGNALS:
    void dialogChanged();
    void homeOnTopChanged();
    // A short message for the bottom of the window, shown for `durationMs`.
    void snack(const QString& text, int durationMs);

private:
    bool canPresent() const;
    void present();
    QCoro::Task<void> run();
    QCoro::Task<void> hideFor(std::string deviceId);
    void restartRetry();
    void onLifecycle(const QString& state);
    void closeDialog();

    Inputs inputs_;
    QMetaObject::Connection lifecycleListener_;
    // The last life-cycle state reported; none: not known yet.
    std::optional<QString> lifecycleState_;
    // The device id `update` saw last.
    std::string deviceId_;
    DelayClock::Ticket frameTicket_ = 0;
    DelayClock::Ticket retryTicket_ = 0;
    bool mounted_ = true;
    bool pending_ = true;
    bool scheduled_ = false;
    bool dialogOpen_ = false;
    bool loading_ = false;
    bool returningFromCheckout_ = false;
    bool homeOnTop_ = true;
    VipDayDialogModel* dialog_ = nullptr;
};

} // namespace lumivane
