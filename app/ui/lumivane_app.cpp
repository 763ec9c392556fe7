#include "ui/lumivane_app.h"

#include "common/build_settings.h"

namespace lumivane {

Home::Home(HomeDependencies dependencies, QObject* parent)
    : QObject(parent), state_(new HomeState(std::move(dependencies), this)),
      view_(new HomeViewModel(*state_,
                              QStringLiteral("https://") +
                                  QString::fromUtf8(build_settings::webHost) + QLatin1Char('/'),
                              this)),
      wireGuard_(new WireGuardViewModel(*state_, this)) {
    state_->initState();
}

Home::~Home() {
    state_->dispose();
}

LumivaneApp::LumivaneApp(HomeDependencies dependencies, QObject* parent)
    : QObject(parent), home_(new Home(std::move(dependencies), this)) {}

} // namespace lumivane
