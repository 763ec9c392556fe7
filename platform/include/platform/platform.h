#pragma once

#include "platform/secure_store.h"

#include <QString>

#include <chrono>
#include <memory>

namespace lumivane::platform {

// What the operating system gives the app and the host, chosen once at start: the real Linux
// facilities or the stateful fakes used for demos and end-to-end runs.
class Platform {
public:
    virtual ~Platform() = default;

    virtual QString name() const = 0;
    virtual SecureStore& secureStore() = 0;
};

// The Linux facilities. The secure store is the Secret Service when one answers on the session
// bus at start, else a private file in the user's data folder.
std::unique_ptr<Platform> makeLinuxPlatform();

struct FakePlatformOptions {
    // A JSON file of key → value that fills the in-memory store at start (empty: start empty).
    QString storeSeed;
    // How long each store operation takes, to show what the user sees on a slow keyring.
    std::chrono::milliseconds storeLatency{0};
};

// The fakes, for demos, screenshots and end-to-end runs.
std::unique_ptr<Platform> makeFakePlatform(const FakePlatformOptions& options = {});

} // namespace lumivane::platform
