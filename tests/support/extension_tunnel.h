#pragma once

#include "common/json.h"
#include "common/json_reader.h"
#include "platform/linux/linux_tunnel_preferences.h"
#include "support/await.h"
#include "support/network_namespaces.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::test {

// Drives an installed extension through the Linux tunnel layer, as the host does: one profile,
// saved and started again on every connect.
class ExtensionTunnel {
public:
    explicit ExtensionTunnel(const ExtensionInstall& install)
        : preferences_(platform::LinuxTunnelOptions{install.profiles(), install.root(),
                                                    std::chrono::milliseconds(3000)}) {}

    platform::TunnelStatus status() {
        return manager_ ? manager_->connection()->status() : platform::TunnelStatus::disconnected;
    }

    // Whether the session reaches `wanted`; a tunnel that went down instead fails at once.
    bool waitFor(platform::TunnelStatus wanted,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        using platform::TunnelStatus;
        processUntil(
            [&] {
                return status() == wanted || (wanted != TunnelStatus::disconnected &&
                                              status() == TunnelStatus::disconnected);
            },
            limit);
        return status() == wanted;
    }

    // The extension's answer to a provider message; null when none came.
    Json send(const QByteArray& message) {
        std::optional<std::optional<QByteArray>> answer;
        manager_->connection()->sendProviderMessage(
            message, [&](std::optional<QByteArray> reply) { answer = std::move(reply); });
        processUntil([&] { return answer.has_value(); }, std::chrono::seconds(30));
        if (!answer || !*answer)
            return nullptr;
        return readJsonOrDiscarded(
            std::string_view((*answer)->constData(), static_cast<std::size_t>((*answer)->size())));
    }

    std::optional<std::string> lastError() {
        return await(manager_->connection()->lastDisconnectError());
    }

    void stop() { manager_->connection()->stopTunnel(); }

protected:
    // Saves the profile with `protocol` and starts its tunnel.
    void start(platform::TunnelProviderProtocol protocol, const std::string& description) {
        auto manager = manager_ ? manager_ : preferences_.makeManager();
        manager->profile.protocol = std::move(protocol);
        manager->profile.localizedDescription = description;
        manager->profile.enabled = true;
        await(manager->saveToPreferences());
        manager_ = manager;
        await(manager->connection()->startTunnel(), std::chrono::seconds(10));
    }

private:
    platform::LinuxTunnelPreferences preferences_;
    std::shared_ptr<platform::TunnelProviderManager> manager_;
};

} // namespace lumivane::test
