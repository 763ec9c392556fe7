#pragma once

#include "state/home_state.h"
#include "ui/home_view_model.h"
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
    Q_PROPERTY(lumivane::WireGuardViewModel* wireGuard READ wireGuard CONSTANT)

public:
    Home(HomeDependencies dependencies, QObject* parent = nullptr);
    ~Home() override;

    HomeState* state() const { return state_; }
    HomeViewModel* view() const { return view_; }
    WireGuardViewModel* wireGuard() const { return wireGuard_; }

private:
    HomeState* state_;
    HomeViewModel* view_;
    WireGuardViewModel* wireGuard_;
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
    LumivaneApp(HomeDependencies dependencies, QObject* parent = nullptr);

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
