#pragma once

#include "state/home_state.h"
#include "ui/home_view_model.h"
#include "ui/licenses.h"
#include "ui/purchase_card_model.h"
#include "ui/update_prompt.h"
#include "ui/updates_view_model.h"
#include "ui/vip_day_prompt.h"
#include "ui/wireguard_view_model.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lumivane {

// The home screen object: it owns the one HomeState for the life of the window's content.
class Home : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes the home screen object.")
    Q_PROPERTY(lumivane::HomeViewModel* view READ view CONSTANT)
    // Updates: the banner, the sheet's controls and version section, and the prompt.
    Q_PROPERTY(lumivane::UpdatesViewModel* updates READ updates CONSTANT)
    Q_PROPERTY(lumivane::UpdatePrompt* updatePrompt READ updatePrompt CONSTANT)
    Q_PROPERTY(lumivane::PurchaseCardModel* purchase READ purchase CONSTANT)
    Q_PROPERTY(lumivane::WireGuardViewModel* wireGuard READ wireGuard CONSTANT)
    // The VAD2000 day-pass offer over the home screen.
    Q_PROPERTY(lumivane::VipDayPrompt* vipDay READ vipDay CONSTANT)

public:
    // `licenses`: the notices registered at start, for the licences page.
    Home(HomeDependencies dependencies, QObject* parent = nullptr,
         const Licenses* licenses = nullptr);
    ~Home() override;

    HomeState* state() const { return state_; }
    HomeViewModel* view() const { return view_; }
    UpdatesViewModel* updates() const { return updates_; }
    UpdatePrompt* updatePrompt() const { return updatePrompt_; }
    PurchaseCardModel* purchase() const { return purchase_; }
    WireGuardViewModel* wireGuard() const { return wireGuard_; }
    VipDayPrompt* vipDay() const { return vipDay_; }

private:
    HomeState* state_;
    HomeViewModel* view_;
    UpdatesViewModel* updates_ = nullptr;
    UpdatePrompt* updatePrompt_ = nullptr;
    PurchaseCardModel* purchase_ = nullptr;
    WireGuardViewModel* wireGuard_ = nullptr;
    QtDelayClock* clock_ = nullptr;
    VipDayPrompt* vipDay_ = nullptr;
};

// The root object: the app shell's settings, and the home screen.
class LumivaneApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes its root object.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QColor seedColor READ seedColor CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)
    Q_PROPERTY(bool reducedMotion READ reducedMotion CONSTANT)
    Q_PROPERTY(lumivane::Home* home READ home CONSTANT)

public:
    LumivaneApp(HomeDependencies dependencies, QObject* parent = nullptr,
                const Licenses* licenses = nullptr);

    QString title() const { return QStringLiteral("Lumivane"); }
    QColor seedColor() const { return QColor(0x3D, 0x7B, 0xF6); }
    QString fontFamily() const { return QStringLiteral("Manrope"); }
    int themeAnimationMs() const { return 200; }
    // The desktop has no common reduced-motion setting; LUMIVANE_REDUCE_MOTION=1 asks for it.
    bool reducedMotion() const {
        return qEnvironmentVariableIntValue("LUMIVANE_REDUCE_MOTION") == 1;
    }
    Home* home() const { return home_; }

private:
    Home* home_;
};

} // namespace lumivane
