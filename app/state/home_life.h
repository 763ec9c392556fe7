#pragma once

namespace lumivane {

// Where the home screen is in its life, read by each of its parts: nothing starts before it is
// mounted or after it is disposed, and some work waits until the saved settings are loaded.
// Also what the host said of itself at start.
struct HomeLife {
    bool mounted = false;
    bool loaded = false;
    // The app is distributed by its makers, not by a store: the website sells access.
    bool directDistribution = false;
    // A TV-style device: sign-in goes by a QR code confirmed on a phone.
    bool tv = false;
};

} // namespace lumivane
