#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// What the WireGuard tab says, from the page's state: the panel, the profile cards and the
// dialogs. Profiles are the service's objects (account) or the saved ones (local), as stored.

// What the panel is drawn from.
struct WireGuardPanelView {
    // The tunnel's status map: "state" and "reason".
    Json status = Json::object();
    bool actionRunning = false;
    bool vlessConnected = false;
    std::optional<std::string> actionError;
    std::optional<std::string> listError;
    bool releasePending = false;
    bool preparing = false;
    std::optional<std::string> selectedName;
    bool hasAccountProfiles = false;
};

std::string wireGuardPanelTitle(const WireGuardPanelView& view);
std::string wireGuardPanelSubtitle(const WireGuardPanelView& view);
// The dialog behind a tap on the subtitle: its lines.
std::string wireGuardPanelDetails(const WireGuardPanelView& view);

// "Frankfurt slot 2" reads "Слот 2 · Frankfurt"; other names stay.
std::string wireGuardProfileTitle(const std::string& name);
// The card's first status line. `activeHere`: this is the running profile and the tunnel is up.
std::string wireGuardStatusLine(const Json& profile, bool local, bool activeHere);
// The last connection to the slot; the handshake in local time.
std::string wireGuardActivityLabel(const Json& profile);
// Who holds the slot; for a slot held elsewhere, the free slots of the same location.
std::string wireGuardOwnershipLabel(const Json& profile, const std::vector<Json>& accountProfiles);
// Whether the tab lists tariff offers under the account's profiles (when it offers tariffs at
// all): while no profile is "available" (whoever holds it), or while there are fewer than 8.
bool wireGuardListsTariffOffers(const std::vector<Json>& accountProfiles);
// The details dialog's text.
std::string wireGuardDetailsText(const Json& profile, bool local,
                                 const std::vector<Json>& accountProfiles);

} // namespace lumivane
