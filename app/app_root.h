#pragma once

#include "app_main.h"
#include "common/method_channel.h"
#include "state/app_lifecycle.h"
#include "ui/licenses.h"
#include "ui/lumivane_app.h"
#include "ui/qml_presenter.h"

#include <QObject>

namespace lumivane {

// Everything the UI library keeps alive for the window: its ends of the two channels, the
// life-cycle feed, the licence notices and the root object.
class AppRoot : public QObject {
    Q_OBJECT

public:
    explicit AppRoot(HostConnection host);
    ~AppRoot() override;

    LumivaneApp* app() const { return app_; }
    QmlPresenter* presenter() const { return presenter_; }
    const Licenses& licenses() const { return licenses_; }

private:
    MethodChannel vpnChannel_;
    MethodChannel trayChannel_;
    AppLifecycle lifecycle_;
    Licenses licenses_;
    QmlPresenter* presenter_;
    LumivaneApp* app_;
};

} // namespace lumivane
