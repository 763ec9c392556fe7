#pragma once

#include <optional>
#include <string>

namespace lumivane {

// What the connection panel and the power button say, from the tunnel states and the network
// reason the host reported.
struct ConnectionView {
    std::optional<std::string> networkReason;
    std::string vlessState = "disconnected";
    std::optional<std::string> wireGuardState;
    // The current subscription's name, when there is one.
    std::optional<std::string> subscriptionName;
};

std::string panelTitle(const ConnectionView& view);
std::string panelSubtitle(const ConnectionView& view);
// Tooltip and accessible name of the power button.
std::string powerButtonLabel(const ConnectionView& view);
// The button shows progress while the tunnel is changing state.
bool powerButtonTransitional(const ConnectionView& view);
std::string killSwitchFooter(bool killSwitch);

} // namespace lumivane
