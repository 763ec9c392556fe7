/*
 * Builds and keeps the objects that back the window. The constructor opens the vpn and tray ends
 * of the host's messenger, registers the bundled native notice with the licences, and feeds Qt
 * application-state changes into the life-cycle object. It then makes the presenter with the
 * privacy page on the build's web host, and hands all of these, with the host's store, links, push
 * and purchase clients, to the root app object. The channels are member-initialised before the
 * constructor body runs, so they already exist when the app receives them.
 */
#include "app_root.h"

#include "common/build_settings.h"
#include "services/subscription_download.h"
#include "ui/external_link.h"

#include <QFile>
#include <QGuiApplication>

namespace lumivane {
namespace {

// Any value outside the four known states falls through to "inactive".
QString lifecycleName(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    }
    return QStringLiteral("inactive");
}

// Passed to the licences as a function rather than as its text. A resource that cannot be opened
// gives an empty string, not an error.
QString nativeNotices() {
    QFile file(QStringLiteral(":/lumivane/assets/native-notices.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

AppRoot::AppRoot(HostConnection host)
    : vpnChannel_(host.messenger, QString::fromLatin1(vpnChannelName)),
      trayChannel_(host.messenger, QString::fromLatin1(trayChannelName)) {
    licenses_.add({QStringLiteral("Xray native runtime and bundled fonts")}, nativeNotices);
    // Only a GUI application emits state changes; under a plain core application the feed gets no
    // reports. The connection's context is lifecycle_, so Qt drops it when lifecycle_ is
    // destroyed.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, &lifecycle_,
                [this](Qt::ApplicationState state) { lifecycle_.report(lifecycleName(state)); });
    }
    presenter_ =
        new QmlPresenter(QStringLiteral("https://") + QString::fromUtf8(build_settings::webHost) +
                             QStringLiteral("/privacy"),
                         this);
    presenter_->setWebHost(build_settings::webHost);
    // Own subscription links are fetched through the host on the vpn channel, which outlives
    // the home state.
    HomeDependencies dependencies{host.store,
                                  vpnChannel_,
                                  trayChannel_,
                                  host.links,
                                  lifecycle_,
                                  *presenter_,
                                  subscriptionDownloader(vpnChannel_)};
    // Update offers and payment pages open in the desktop's browser.
    dependencies.openUrl = desktopUrlOpener();
    dependencies.push = host.push;
    dependencies.purchases = host.purchases;
    app_ = new LumivaneApp(std::move(dependencies), this, &licenses_);
}

AppRoot::~AppRoot() {
    // The home state stops its timers and handlers before the channels go away.
    delete app_;
}

} // namespace lumivane
