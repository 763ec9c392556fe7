#pragma once

#include <string>
#include <string_view>

// The service's backend endpoints, as paths below the API base. Callers name an endpoint here
// instead of spelling its path, so a changed route is changed once.
namespace lumivane::endpoints {

// Path of the API base on the service's API host; every path below is appended to it.
inline constexpr const char* apiBasePath = "/api/client/v1";

// Login and token renewal (no access token).
inline constexpr const char* authEmailRequest = "/auth/email/request";
inline constexpr const char* authEmailVerify = "/auth/email/verify";
inline constexpr const char* authPassword = "/auth/password";
inline constexpr const char* tvRequest = "/tv/request";
inline constexpr const char* tvToken = "/tv/token";
inline constexpr const char* authRefresh = "/auth/refresh";
inline constexpr const char* authReconcile = "/auth/reconcile";

// The account (access token).
inline constexpr const char* me = "/me";
inline constexpr const char* devices = "/devices";
inline constexpr const char* currentDevicePush = "/devices/current/push";
inline constexpr const char* accountDeletionConfirmation = "/account/deletion/confirmation";
inline constexpr const char* accountDeletion = "/account/deletion";

// Tariffs, purchases and offers (access token).
inline constexpr const char* tariffs = "/tariffs";
inline constexpr const char* billingApple = "/billing/apple";
inline constexpr const char* billingAppleSandbox = "/billing/apple/sandbox";
inline constexpr const char* billingAppleConfirm = "/billing/apple/confirm";
inline constexpr const char* dayPassOffer = "/marketing/vad2000";
inline constexpr const char* dayPassOfferHide = "/marketing/vad2000/hide";

// WireGuard slots (access token).
inline constexpr const char* wireguardSlots = "/wireguard";

// Release manifest (no access token).
inline constexpr const char* updates = "/updates";

namespace detail {
inline std::string joined(std::string_view head, std::string_view middle, std::string_view tail) {
    std::string path;
    path.reserve(head.size() + middle.size() + tail.size());
    path.append(head).append(middle).append(tail);
    return path;
}
} // namespace detail

// DELETE revokes a device; the own device id logs out.
inline std::string device(std::string_view deviceId) {
    return detail::joined("/devices/", deviceId, "");
}
inline std::string wireguardClaim(std::string_view slot) {
    return detail::joined("/wireguard/", slot, "/claim");
}
inline std::string wireguardRelease(std::string_view slot) {
    return detail::joined("/wireguard/", slot, "/release");
}
inline std::string wireguardConfiguration(std::string_view slot) {
    return detail::joined("/wireguard/", slot, "/configuration");
}
// The account subscription's content (no access token).
inline std::string subscription(std::string_view id) {
    return detail::joined("/subscription/", id, "");
}

// Notification images are fetched from the service's web host (not the API base) below this.
inline constexpr const char* notificationAssetsPrefix = "/notification-assets/";

} // namespace lumivane::endpoints
