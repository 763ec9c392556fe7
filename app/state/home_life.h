#pragma once

namespace lumivane {

// Where the home screen is in its life, read by each of its parts: nothing starts before it is
// mounted or after it is disposed, and some work waits until the saved settings are loaded.
struct HomeLife {
    bool mounted = false;
    bool loaded = false;
};

} // namespace lumivane
