/*
 * Builds each host failure as a HostError carrying a domain, a code and the sentence the user
 * sees, and turns any thrown failure back into a reply on the vpn channel. The two reply functions
 * differ only in how much of the failure's own text they pass on.
 */
#include "host_error.h"

#include "common/errors.h"
#include "common/log.h"

namespace lumivane {

namespace host_errors {

HostError noTunnelSessionError() {
    return {lumivaneDomain, noTunnelSession, noTunnelSessionMessage};
}

// value_or applies only when no message came at all, so an empty string from the tunnel still
// replaces the fixed sentence.
HostError serverSwitchError(const std::optional<std::string>& tunnelMessage) {
    return {lumivaneDomain, serverSwitchFailed, tunnelMessage.value_or(serverSwitchFailedMessage)};
}

HostError quitWaitsForConnectError() {
    return {lumivaneDomain, quitWaitsForConnect, quitWaitsForConnectMessage};
}

HostError quitStillDisconnectingError() {
    return {lumivaneDomain, quitStillDisconnecting, quitStillDisconnectingMessage};
}

HostError privilegedProfileError() {
    return {lumivaneDomain, privilegedProfile, privilegedProfileMessage};
}

HostError profileTooLargeError() {
    return {lumivaneDomain, profileTooLarge, profileTooLargeMessage};
}

// Only this builder uses setupDomain, and both reply functions map that domain to "vpn_setup".
HostError activationError(const std::string& message) {
    return {setupDomain, activationFailed, message};
}

HostError wireGuardConfigurationError() {
    return {wireGuardDomain, wireGuardConfigurationUnavailable,
            wireGuardConfigurationUnavailableMessage};
}

HostError wireGuardStillRunningError() {
    // No sentence of its own: it reaches the app as the fixed WireGuard reply.
    return {wireGuardDomain, wireGuardStillRunning, ""};
}

// The code is passed through unchecked; the release receipts pass 1, 2 or 3.
HostError receiptError(int code, const std::string& detail) {
    return {receiptDomain, code, detail};
}

} // namespace host_errors

void replyWithFailure(const MethodResult& result, const std::exception_ptr& failure) {
    try {
        // Rethrowing recovers the failure's dynamic type; `failure` must hold an exception.
        // HostError is caught before std::exception, which it derives from, so its domain is still
        // examined.
        std::rethrow_exception(failure);
    } catch (const HostError& e) {
        // Only the domain picks the reply's code; the HostError's own code never reaches the app.
        result.error(e.domain == host_errors::setupDomain ? vpn_errors::setup : vpn_errors::general,
                     e.description());
    } catch (const NotImplementedError&) {
        result.notImplemented();
    } catch (const std::exception& e) {
        result.error(vpn_errors::general, e.what());
    } catch (...) {
        result.error(vpn_errors::general, vpn_errors::unknownMessage);
    }
}

void replyWithWireGuardFailure(const MethodResult& result, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HostError& e) {
        // A HostError from any other domain drops out of the try, as every other failure does, to
        // the fixed reply below.
        if (e.domain == host_errors::setupDomain) {
            result.error(vpn_errors::setup, e.description());
            return;
        }
    } catch (...) {
    }
    logSwallowed(logTunnel(), "a WireGuard action", failure);
    result.error(vpn_errors::wireguard, vpn_errors::wireguardMessage);
}

} // namespace lumivane
