#pragma once

#include "platform/secure_store.h"

#include <QString>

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

// The fakes. `storeSeed` names a JSON file of string values that fills the in-memory store at
// start (empty: start empty).
std::unique_ptr<Platform> makeFakePlatform(const QString& storeSeed = {});

} // namespace lumivane::platform
