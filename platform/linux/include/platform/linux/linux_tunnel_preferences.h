#pragma once

#include "platform/tunnel_provider.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace lumivane::platform {

class LinuxTunnelSession;

struct LinuxTunnelOptions {
    // The JSON document holding every profile; defaults to "vpn-profiles.json" in the user's
    // config folder.
    QString documentPath;
    // The install tree whose "Contents/Library/SystemExtensions/<identifier>.systemextension/"
    // holds the extension bundles; defaults to the running program's install root.
    QString installRoot;
    // How long a stopping extension may take before it is killed.
    std::chrono::milliseconds stopGrace{3000};
};

// The VPN preferences on Linux: profiles in one private JSON document, replaced atomically; a
// started tunnel runs the extension registered for the provider bundle identifier as a child
// process. Outlives every manager it hands out.
class LinuxTunnelPreferences final : public TunnelPreferences {
public:
    explicit LinuxTunnelPreferences(LinuxTunnelOptions options);
    ~LinuxTunnelPreferences() override;

    static QString defaultDocumentPath();

    QCoro::Task<std::vector<std::shared_ptr<TunnelProviderManager>>>
    loadAllFromPreferences() override;
    std::shared_ptr<TunnelProviderManager> makeManager() override;

    // Used by managers and sessions.
    Json readDocument() const;
    void writeDocument(const Json& document) const;
    std::optional<TunnelProfile> savedProfile(const std::string& id) const;
    LinuxTunnelSession& session(const std::string& id);
    const LinuxTunnelOptions& options() const { return options_; }

private:
    LinuxTunnelOptions options_;
    std::map<std::string, std::unique_ptr<LinuxTunnelSession>> sessions_;
};

// The saved forms of a profile; also read by tests.
Json profileToJson(const TunnelProfile& profile);
TunnelProfile profileFromJson(const Json& json);

} // namespace lumivane::platform
