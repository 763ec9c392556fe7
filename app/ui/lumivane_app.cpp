#include "ui/lumivane_app.h"

namespace lumivane {

Home::Home(HomeDependencies dependencies, QObject* parent)
    : QObject(parent), state_(new HomeState(std::move(dependencies), this)) {
    state_->initState();
}

Home::~Home() {
    state_->dispose();
}

LumivaneApp::LumivaneApp(HomeDependencies dependencies, QObject* parent)
    : QObject(parent), home_(new Home(std::move(dependencies), this)) {}

} // namespace lumivane
