#pragma once

#include "services/app_updates.h"
#include "services/native_vpn.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace lumivane {

// What this build is, as its build settings say: the version, and the build number as an
// integer (0 when it is not one).
std::string installedVersion();
std::int64_t installedBuild();

// The installation as the host describes it in its "distributionInfo" reply, for this platform
// ("linux"): the reply's "channel" ("appstore" without one), "architecture" ("x86_64" without
// one) and "build" when it is an integer, else this build's number.
UpdateInstall updateInstallFrom(const Json& distributionInfo);

// The sources of this platform: the host's "distributionInfo", the service's "/updates"
// through the host ("controlRequest"; any status but 200 fails), the store's build through
// "playUpdateBuild", the secure store, and the links the build settings allow.
AppUpdatesSources platformUpdateSources(NativeVpn& vpn, platform::SecureStore& store);

std::unique_ptr<AppUpdates> platformUpdates(NativeVpn& vpn, platform::SecureStore& store);

} // namespace lumivane
