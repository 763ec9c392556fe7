// The tunnel state mirror: the host's "status" applied to the home state.
#include "state/home_state.h"

#include "domain/connection_network.h"

namespace lumivane {
namespace {

bool reasonApplies(const std::string& state) {
    return state == "connecting" || state == "reconnecting" || state == "blocked";
}

std::optional<std::string> nonEmptyString(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

QCoro::Task<void> HomeState::pollStatus() {
    if (polling_)
        co_return;
    polling_ = true;
    QPointer<HomeState> self(this);

    pollWireGuardStatus();
    maintainWireGuard();

    try {
        const Json status = co_await vpn_.status();
        if (self && mounted_)
            applyStatus(status);
    } catch (...) {
        if (self && mounted_) {
            vlessState_ = "unavailable";
            redraw();
        }
    }
    if (!self)
        co_return;
    polling_ = false;
    updateTray();
}

void HomeState::applyStatus(const Json& status) {
    const auto state = status.find("state");
    vlessState_ = state != status.end() && state->is_string() ? state->get<std::string>()
                                                              : std::string("disconnected");

    const auto previousReason = networkReason_;
    networkReason_ = reasonApplies(vlessState_) ? nonEmptyString(status, "reason") : std::nullopt;
    if (!networkReason_ && previousReason && errorText_ == statusError_) {
        errorText_.reset();
        statusError_.reset();
    }

    const auto error = status.find("error");
    const bool hasError = error != status.end() && error->is_string();
    if (!networkReason_) {
        if (!hasError) {
            // A healthy connection clears only the line that an earlier status put there.
            if (vlessState_ == "connected" && errorText_ == statusError_) {
                errorText_.reset();
                statusError_.reset();
            }
            redraw();
            afterStatus(status);
            return;
        }
        statusError_ = error->get<std::string>();
    } else {
        statusError_ = connectionNetworkMessage(*networkReason_);
    }
    errorText_ = statusError_;
    redraw();
    afterStatus(status);
}

void HomeState::afterStatus(const Json& status) {
    const Subscription* chosen = current();
    if (!chosen)
        return;
    if (vlessState_ == "connected")
        failureShown_.remove(chosen->id());
    const auto recovering = status.find("recovering");
    const auto errorKind = status.find("errorKind");
    const bool tunnelFault = errorKind != status.end() && errorKind->is_string() &&
                             errorKind->get_ref<const std::string&>() == "runtime";
    const auto error = status.find("error");
    const bool hasError = error != status.end() && !error->is_null();
    if (loaded_ && !chosen->lumivane() && hasError &&
        !(recovering != status.end() && recovering->is_boolean() && recovering->get<bool>()) &&
        !tunnelFault && (vlessState_ == "blocked" || vlessState_ == "disconnected"))
        showSubscriptionFailure(chosen->id());
}

} // namespace lumivane
