#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

// What is installed: the platform, the channel it came through, the processor architecture and
// the release.
struct UpdateInstall {
    std::string platform;
    std::string channel;
    std::string architecture;
    std::string version;
    std::int64_t build = 0;
};

// A release that may be installed instead, and the link that leads to it.
struct UpdateOffer {
    // Empty for a store build known only by its number.
    std::string version;
    std::int64_t build = 0;
    std::string url;
    std::string channel;

    // "direct:1.4.0:57": what a snooze remembers.
    std::string identity() const;
    // "1.4.0 (57)", or "Сборка 57" without a version.
    std::string label() const;

    bool operator==(const UpdateOffer&) const = default;
};

// The links a release may point at beside the service's own downloads: the web host of
// "direct" links and the exact store pages of the store channels (empty: none accepted).
struct UpdateLinks {
    std::string webHost;
    std::string appStore;
    std::string testFlight;
    std::string play;
};

// The manifest's limits, enforced before it is read.
inline constexpr std::size_t updateManifestCharacterLimit = 65536;
inline constexpr std::size_t updateManifestReleaseLimit = 100;

// Compares two versions of three dot-separated numbers of 1 to 6 digits each: negative, zero or
// positive. Anything else fails with FormatError.
int compareUpdateVersion(std::string_view a, std::string_view b);

// The package a platform's direct downloads are ("deb" on "linux"); none for a platform that
// has none.
std::optional<std::string_view> updatePackageExtension(std::string_view platform);

// The Debian name of a processor architecture: the kernel's and compiler's names ("x86_64",
// "aarch64", "i686") become Debian's ("amd64", "arm64", "i386"); other names stay as written.
std::string debianArchitecture(std::string_view name);

// Whether a release marked `architecture` fits the installation. Releases of the "direct"
// channel are built per architecture: the installation's own (both names compared in Debian's
// spelling, so "x86_64" and "amd64" are one), or "universal" on macOS; store channels deliver
// whatever fits, so their releases say "any".
bool updateArchitectureFits(std::string_view architecture, const UpdateInstall& install);

// `url` when a release of the installation's channel may point there: https, no user, no
// fragment, the usual port; "direct" links lead to the platform's package on the service's
// web host, store links are exactly the app's store page. None otherwise.
std::optional<std::string> updateUrl(std::string_view url, const UpdateInstall& install,
                                     const UpdateLinks& links);

// The newest release in `manifest` (JSON text) that is newer than the installation and fits it,
// as an offer on the installation's channel; none when there is none. A manifest over the size
// limit, not an object, of another schema or without a list of at most 100 releases fails with
// FormatError; single releases that do not fit are skipped.
std::optional<UpdateOffer> chooseUpdate(std::string_view manifest, const UpdateInstall& install,
                                        const UpdateLinks& links);

} // namespace lumivane
