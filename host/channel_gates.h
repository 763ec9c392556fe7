#pragma once

namespace lumivane {

// The vpn channel's two gates on "connect". They live with the tunnel work, beside its
// TrafficState: the bridge opens and closes the connect gate around each "connect" and refuses
// calls by them, the quit sequence raises the quit gate, and the traffic checks and the quit read
// both, so neither side needs to know the other.
struct ChannelGates {
    // A "connect" is being carried out; another one is refused "busy" meanwhile.
    bool connectRunning = false;
    // The quit sequence has begun stopping the tunnels; "connect" is refused "closing". Raised
    // when the quit starts, lowered again only when it fails.
    bool quitting = false;
};

} // namespace lumivane
