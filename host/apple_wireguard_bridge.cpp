#include "apple_wireguard_bridge.h"

namespace lumivane {

void AppleWireGuardBridge::handle(const MethodCall&, const MethodResult& result) {
    result.notImplemented();
}

} // namespace lumivane
