/*
 * Binds the update checker's sources to this platform's host, reached through NativeVpn.
 * Distribution info and the store build are "invoke" calls, and the manifest is a control request.
 * Replies are read leniently: a wrong type falls back to a default or to no value, while only a
 * manifest status other than 200 throws. The captured NativeVpn pointer must outlive the returned
 * sources and the AppUpdates built from them.
 */
#include "services/app_update_platform.h"

#include "common/build_settings.h"
#include "common/errors.h"
#include "common/vpn_channel.h"

#include <charconv>

namespace lumivane {
namespace {

const char* const updateServiceUnavailable = "Служба обновлений недоступна";

std::string replyText(const Json& reply, const char* key, const char* fallback) {
    if (reply.is_object()) {
        const auto member = reply.find(key);
        if (member != reply.end() && member->is_string())
            return member->get<std::string>();
    }
    return fallback;
}

QCoro::Task<UpdateInstall> readUpdateInstall(NativeVpn* vpn) {
    // The reply is handed to updateInstallFrom whatever its shape; a non-object simply yields all
    // the defaults.
    auto asking = vpn->invoke(vpn_channel::method::distributionInfo);
    const Json reply = co_await std::move(asking);
    co_return updateInstallFrom(reply);
}

QCoro::Task<std::string> readUpdateManifest(NativeVpn* vpn) {
    auto fetching = vpn->control("/updates");
    const ControlResponse response = co_await std::move(fetching);
    // The failure carries the HTTP status and the user-facing sentence.
    if (response.status != 200)
        throw ApiError(updateServiceUnavailable, response.status);
    co_return response.body;
}

QCoro::Task<std::optional<std::int64_t>> readStoreBuild(NativeVpn* vpn) {
    auto asking = vpn->invoke("playUpdateBuild");
    const Json reply = co_await std::move(asking);
    // Anything but an integer reads as "no store build", which the checker treats as if the store
    // had not answered.
    if (!reply.is_number_integer())
        co_return std::nullopt;
    co_return reply.get<std::int64_t>();
}

} // namespace

std::string installedVersion() {
    return build_settings::version;
}

std::int64_t installedBuild() {
    const std::string_view text = build_settings::buildNumber;
    std::int64_t value = 0;
    // The whole string must parse. "12a" stops early and "" fails, so both give 0, as does a
    // number too large for int64.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

UpdateInstall updateInstallFrom(const Json& distributionInfo) {
    UpdateInstall install;
    install.platform = "linux";
    install.channel = replyText(distributionInfo, "channel", "appstore");
    install.architecture = replyText(distributionInfo, "architecture", "x86_64");
    install.version = installedVersion();
    install.build = installedBuild();
    if (distributionInfo.is_object()) {
        const auto build = distributionInfo.find("build");
        // The host's integer build overrides the compiled one; any other type keeps
        // installedBuild().
        if (build != distributionInfo.end() && build->is_number_integer())
            install.build = build->get<std::int64_t>();
    }
    return install;
}

AppUpdatesSources platformUpdateSources(NativeVpn& vpn, platform::SecureStore& store) {
    NativeVpn* channel = &vpn;
    return AppUpdatesSources{
        [channel] { return readUpdateInstall(channel); },
        [channel] { return readUpdateManifest(channel); },
        [channel] { return readStoreBuild(channel); },
        store,
        UpdateLinks{build_settings::webHost, build_settings::appStoreUrl,
                    build_settings::testFlightUrl, build_settings::playUrl},
    };
}

std::unique_ptr<AppUpdates> platformUpdates(NativeVpn& vpn, platform::SecureStore& store) {
    return std::make_unique<AppUpdates>(platformUpdateSources(vpn, store));
}

} // namespace lumivane
