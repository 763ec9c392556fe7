#pragma once

#include "common/json.h"
#include "platform/group_container.h"

#include <QString>

#include <optional>

namespace lumivane {

// The release receipt: what the host needs to give the account's WireGuard slot back without
// the app — "slot", "version", "token", "owner" as the app sent them, and the host's own marks
// "stopped" and "managed_stop". One JSON object in "wireguard-release.json" of the application
// group's container, which keeps it private to the user and replaces it atomically.
class ReleaseReceipts {
public:
    ReleaseReceipts(platform::GroupContainer& container, QString group);

    // The receipt; none without a file, or when the file holds JSON that is no object. Throws a
    // HostError of the receipt domain when the container cannot be located (1) or the file
    // cannot be read or is not JSON (2).
    std::optional<Json> load() const;
    // Writes the receipt, or deletes the file for none. Throws a HostError of the receipt
    // domain (1 or 3).
    void save(const std::optional<Json>& receipt) const;
    // Deletes a "wireguard.conf" left in the container; nothing where the container cannot be
    // used. Throws when the file is there and cannot be removed.
    void removeLeftoverConfiguration() const;

private:
    platform::GroupContainer& container_;
    QString group_;
};

namespace receipt_keys {
inline constexpr const char* slot = "slot";
inline constexpr const char* version = "version";
inline constexpr const char* token = "token";
inline constexpr const char* owner = "owner";
inline constexpr const char* stopped = "stopped";
inline constexpr const char* managedStop = "managed_stop";
inline constexpr const char* clear = "clear";
} // namespace receipt_keys

} // namespace lumivane
