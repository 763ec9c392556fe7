#pragma once

#include "common/async.h"
#include "services/app_updates.h"
#include "state/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lumivane {

// The dialog that tells of a new offer once, over the home screen. It waits until the screen is
// settled (nothing starting, no connection being set up), the app is in front and no other page
// or dialog covers the home screen, looking again every two seconds. An offer is presented once
// per manual check; however the dialog is closed, the offer is put off for a day.
class UpdatePrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen object makes the update prompt.")
    Q_PROPERTY(bool open READ open NOTIFY openChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY openChanged)
    Q_PROPERTY(QString laterButton READ laterButton CONSTANT)
    Q_PROPERTY(QString actionButton READ actionButton NOTIFY openChanged)
    // Set by the window: no other page or dialog lies over the home screen.
    Q_PROPERTY(bool homeOnTop READ homeOnTop WRITE setHomeOnTop NOTIFY homeOnTopChanged)

public:
    struct Inputs {
        AppUpdates& updates;
        // Opens the offer's link (the home state's `openUpdate`).
        std::function<QCoro::Task<void>()> open;
        // The home screen is settled enough for a dialog.
        std::function<bool()> mayPresent;
        AppLifecycle& lifecycle;
        std::chrono::milliseconds retry = std::chrono::seconds(2);
    };

    explicit UpdatePrompt(Inputs inputs, QObject* parent = nullptr);
    ~UpdatePrompt() override;

    bool open() const { return shown_.has_value(); }
    QString title() const;
    QString text() const;
    QString laterButton() const;
    QString actionButton() const;
    bool homeOnTop() const { return homeOnTop_; }
    void setHomeOnTop(bool onTop);

    // Looks again after the next frame, when there is an offer and nothing is pending.
    Q_INVOKABLE void schedule();
    // The dialog's answer: true for the action button; anything else closing it is "Позже".
    Q_INVOKABLE void answer(bool openLink);
    // The home screen is going: no more looks, no more listening.
    void dispose();

Q_SIGNALS:
    void openChanged();
    void homeOnTopChanged();

private:
    void present();
    QCoro::Task<void> show(UpdateOffer offer);

    AppUpdates& updates_;
    std::function<QCoro::Task<void>()> openLink_;
    std::function<bool()> mayPresent_;
    QTimer retry_;
    QMetaObject::Connection updatesListener_;
    QMetaObject::Connection lifecycleListener_;
    // The last life-cycle state reported; none: not known yet.
    std::optional<QString> lifecycleState_;
    bool mounted_ = true;
    bool scheduled_ = false;
    bool presenting_ = false;
    bool homeOnTop_ = true;
    std::string lastKey_;
    std::optional<UpdateOffer> shown_;
    Completer<bool> answer_;
};

} // namespace lumivane
