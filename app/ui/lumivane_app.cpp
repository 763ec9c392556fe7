#include "ui/lumivane_app.h"

#include "common/build_settings.h"
#include "services/wireguard_runtime.h"

namespace lumivane {
namespace {

// Awaited so that nothing a button started is left unobserved.
QCoro::Task<void> settleOpenUpdate(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
    }
}

// The update prompt waits for a settled screen: loaded, no action running, no WireGuard
// transition, no VLESS connection being set up.
bool homeSettledForPrompt(const HomeState& state) {
    const auto tunnel = state.connection().tunnelState();
    return state.loaded() && !state.actions().busy() && !state.wireGuard().busy() &&
           tunnel != vpn_channel::TunnelState::Connecting &&
           tunnel != vpn_channel::TunnelState::Reconnecting;
}

} // namespace

Home::Home(HomeDependencies dependencies, QObject* parent, const Licenses* licenses)
    : QObject(parent), state_(nullptr), view_(nullptr) {
    AppLifecycle& lifecycle = dependencies.lifecycle;
    state_ = new HomeState(std::move(dependencies), this);
    view_ = new HomeViewModel(*state_,
                              QStringLiteral("https://") +
                                  QString::fromUtf8(build_settings::webHost) + QLatin1Char('/'),
                              this);
    HomeState* state = state_;
    updates_ = new UpdatesViewModel(
        state_->updates(), [state] { settleOpenUpdate(state->openUpdate()); }, licenses, this);
    updatePrompt_ = new UpdatePrompt({state_->updates(), [state] { return state->openUpdate(); },
                                      [state] { return homeSettledForPrompt(*state); }, lifecycle},
                                     this);
    // Every change of what the prompt waits for is a chance to show it.
    connect(view_, &HomeViewModel::panelChanged, updatePrompt_, &UpdatePrompt::schedule);
    connect(view_, &HomeViewModel::screenChanged, updatePrompt_, &UpdatePrompt::schedule);
    connect(&state_->wireGuard(), &WireGuardRuntime::changed, updatePrompt_,
            &UpdatePrompt::schedule);
    purchase_ = new PurchaseCardModel(state_->purchaseSuccess(), this);
    wireGuard_ = new WireGuardViewModel(*state_, this);
    state_->initState();
}

Home::~Home() {
    // The checker stops first, so a prompt closed now puts nothing off.
    state_->dispose();
    updatePrompt_->dispose();
}

LumivaneApp::LumivaneApp(HomeDependencies dependencies, QObject* parent, const Licenses* licenses)
    : QObject(parent), home_(new Home(std::move(dependencies), this, licenses)) {}

} // namespace lumivane
