#include "ui/lumivane_app.h"

#include "common/build_settings.h"
#include "services/wireguard_runtime.h"

#include <stdexcept>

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

// The day-pass offer may be asked for once the screen is settled for it (see VipDayPrompt).
bool homeReadyForDayPass(const HomeState& state) {
    return state.directDistribution() && state.loaded() && state.connection().dataConsent() &&
           !state.actions().busy() && !state.wireGuard().busy();
}

QCoro::Task<void> hideDayPassOffer(HomeState* state) {
    auto hiding =
        state->account().api().request("/marketing/vad2000/hide", "POST", Json::object(), true);
    co_await std::move(hiding);
}

// The day-pass payment page goes to the browser without the web-payment watch.
QCoro::Task<void> openDayPassCheckout(UrlOpener opener, std::string address) {
    if (!opener || !opener(QUrl(QString::fromStdString(address))))
        throw std::logic_error("Checkout unavailable");
    co_return;
}

VipDayPrompt* makeVipDayPrompt(HomeState* state, UrlOpener opener, AppLifecycle& lifecycle,
                               DelayClock& clock, QObject* parent) {
    return new VipDayPrompt(
        {[state] { return homeReadyForDayPass(*state); },
         [state] {
             return state->account().signedIn() ? state->account().deviceId() : std::string();
         },
         [state] {
             return state->account().api().request("/marketing/vad2000", "GET", std::nullopt, true);
         },
         [state] { return hideDayPassOffer(state); },
         [opener = std::move(opener)](std::string address) {
             return openDayPassCheckout(opener, std::move(address));
         },
         lifecycle, clock, state->webHost()},
        parent);
}

} // namespace

Home::Home(HomeDependencies dependencies, QObject* parent, const Licenses* licenses)
    : QObject(parent), state_(nullptr), view_(nullptr) {
    AppLifecycle& lifecycle = dependencies.lifecycle;
    UrlOpener opener = dependencies.openUrl;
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
    clock_ = new QtDelayClock(this);
    vipDay_ = makeVipDayPrompt(state_, std::move(opener), lifecycle, *clock_, this);
    // What the offer waits for: start-up, the account, the running action, the disclosure, and
    // the WireGuard transitions.
    connect(state_, &HomeState::changed, vipDay_, &VipDayPrompt::update);
    connect(&state_->account(), &AccountSession::changed, vipDay_, &VipDayPrompt::update);
    connect(&state_->actions(), &UserActions::changed, vipDay_, &VipDayPrompt::update);
    connect(&state_->connection(), &ConnectionControl::changed, vipDay_, &VipDayPrompt::update);
    connect(&state_->wireGuard(), &WireGuardRuntime::changed, vipDay_, &VipDayPrompt::update);
    state_->initState();
}

Home::~Home() {
    // The checker stops first, so a prompt closed now puts nothing off.
    state_->dispose();
    updatePrompt_->dispose();
    vipDay_->dispose();
}

LumivaneApp::LumivaneApp(HomeDependencies dependencies, QObject* parent, const Licenses* licenses)
    : QObject(parent), home_(new Home(std::move(dependencies), this, licenses)) {}

} // namespace lumivane
