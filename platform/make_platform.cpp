/*
 * Builds the fake platform with its options when the choice asks for it, and the Linux platform
 * otherwise.
 */
#include "platform/platform.h"

namespace lumivane::platform {

std::unique_ptr<Platform> makePlatform(const PlatformChoice& choice) {
    return choice.fake ? makeFakePlatform(choice.fakeOptions) : makeLinuxPlatform();
}

} // namespace lumivane::platform
