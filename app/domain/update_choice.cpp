/*
 * Picks the update to offer from a JSON release manifest. chooseUpdate checks the manifest's size,
 * schema and release count, then passes each release to releaseCandidate. A release counts only
 * with an exact platform and channel match, a fitting architecture, a readable version, a positive
 * build, a version and build newer than the installation, and a URL that updateUrl accepts.
 * Candidates are ranked by their numeric version triple, then by build, and the best one's offer
 * is returned. updateVersionNumbers feeds both compareUpdateVersion and the ranking key, so a
 * version that compares also parses.
 */
#include "domain/update_choice.h"

#include "common/errors.h"
#include "common/json.h"
#include "common/json_reader.h"
#include "common/uri.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace lumivane {
namespace {

// These texts travel in the FormatError thrown by chooseUpdate and compareUpdateVersion.
const char* const manifestTooLarge = "Список выпусков слишком велик";
const char* const manifestUnreadable = "Список выпусков не удалось прочитать";
const char* const versionUnreadable = "Номер версии не распознан";

// The three numbers of a version, or none when it is not three runs of 1 to 6 digits.
std::optional<std::array<int, 3>> updateVersionNumbers(std::string_view text) {
    std::array<int, 3> numbers{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < numbers.size(); ++part) {
        // A dot is required only before the second and third parts.
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        std::size_t digits = 0;
        int value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (++digits > 6)
                return std::nullopt;
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        if (digits == 0)
            return std::nullopt;
        numbers[part] = value;
    }
    // After the third number the text must be used up, which refuses a fourth part or any suffix.
    if (at != text.size())
        return std::nullopt;
    return numbers;
}

// Characters, not bytes: a UTF-8 continuation byte belongs to the character before it. Counting
// stops once the limit is passed.
bool updateManifestWithinLimit(std::string_view text) {
    // A text of at most this many bytes cannot hold more characters than bytes, so it passes
    // without counting.
    if (text.size() <= updateManifestCharacterLimit)
        return true;
    std::size_t characters = 0;
    for (const char byte : text) {
        // Bytes of the form 10xxxxxx are not counted, and the count returns false as soon as it
        // passes the limit. For example, 65536 Cyrillic letters take 131072 bytes but count as
        // 65536 characters and pass.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80 &&
            ++characters > updateManifestCharacterLimit)
            return false;
    }
    return true;
}

// The cast to unsigned char keeps bytes above 0x7F valid arguments for std::tolower.
std::string updateLowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A direct link needs a path such as /downloads/linux/app.deb. The first segment must be
// "downloads" and the second must equal the installed platform exactly. The last segment must end
// in the platform's extension with at least one character before the dot, so a bare ".deb" is
// refused. A platform without an extension never fits.
bool directUpdatePathFits(const Uri& uri, const UpdateInstall& install) {
    const auto extension = updatePackageExtension(install.platform);
    if (!extension)
        return false;
    const auto& segments = uri.pathSegments();
    // "/downloads/<platform>/" and at least a file name below it.
    if (segments.size() < 3 || segments[0] != "downloads" || segments[1] != install.platform)
        return false;
    for (const std::string& segment : segments) {
        // Decoded segments: "%2F" or "%5C" would be a folder separator to some server.
        if (segment == ".." || segment == "." || segment.find_first_of("/\\") != std::string::npos)
            return false;
    }
    const std::string ending = "." + std::string(*extension);
    const std::string& file = segments.back();
    return file.size() > ending.size() &&
           file.compare(file.size() - ending.size(), ending.size(), ending) == 0;
}

// The ranking key, version triple then build, kept beside the offer it ranks.
struct ReleaseCandidate {
    std::array<int, 3> version;
    std::int64_t build;
    UpdateOffer offer;
};

// The release as an offer when it fits the installation and is newer; none otherwise.
std::optional<ReleaseCandidate> releaseCandidate(const Json& release, const UpdateInstall& install,
                                                 const UpdateLinks& links) {
    // Any missing key, wrong JSON type or mismatch drops only this release, so one bad entry
    // cannot fail the whole manifest.
    if (!release.is_object())
        return std::nullopt;
    const auto platform = release.find("platform");
    const auto channel = release.find("channel");
    const auto architecture = release.find("architecture");
    const auto version = release.find("version");
    const auto build = release.find("build");
    const auto url = release.find("url");
    const auto end = release.end();
    if (platform == end || !platform->is_string() || *platform != install.platform)
        return std::nullopt;
    if (channel == end || !channel->is_string() || *channel != install.channel)
        return std::nullopt;
    if (architecture == end || !architecture->is_string() ||
        !updateArchitectureFits(architecture->get<std::string>(), install))
        return std::nullopt;
    if (version == end || !version->is_string() || build == end || !build->is_number_integer() ||
        url == end || !url->is_string())
        return std::nullopt;
    std::int64_t buildNumber = 0;
    // A build stored as an unsigned JSON number above INT64_MAX is refused rather than cast to a
    // negative value.
    if (build->is_number_unsigned()) {
        if (build->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        buildNumber = static_cast<std::int64_t>(build->get<std::uint64_t>());
    } else {
        buildNumber = build->get<std::int64_t>();
    }
    // A build of 0 or below never counts.
    if (buildNumber <= 0)
        return std::nullopt;
    const std::string& versionText = version->get_ref<const std::string&>();
    int order = 0;
    // This throws when either version is unreadable, including the installation's own; in that
    // case every release is skipped.
    try {
        order = compareUpdateVersion(versionText, install.version);
    } catch (const FormatError&) {
        return std::nullopt;
    }
    // With 1.4.0 build 57 installed, 1.4.0 build 57 and 1.3.9 build 99 are dropped, while 1.4.0
    // build 58 and 1.5.0 build 1 are kept.
    if (order < 0 || (order == 0 && buildNumber <= install.build))
        return std::nullopt;
    auto accepted = updateUrl(url->get_ref<const std::string&>(), install, links);
    if (!accepted)
        return std::nullopt;
    // The optional is filled here because compareUpdateVersion returned without throwing, which it
    // does only when versionText parsed.
    return ReleaseCandidate{
        *updateVersionNumbers(versionText), buildNumber,
        UpdateOffer{versionText, buildNumber, std::move(*accepted), install.channel}};
}

} // namespace

std::string UpdateOffer::identity() const {
    return channel + ":" + version + ":" + std::to_string(build);
}

std::string UpdateOffer::label() const {
    // Offers from chooseUpdate always carry a version, since an empty version cannot parse.
    if (version.empty())
        return "Сборка " + std::to_string(build);
    return version + " (" + std::to_string(build) + ")";
}

int compareUpdateVersion(std::string_view a, std::string_view b) {
    const auto left = updateVersionNumbers(a);
    const auto right = updateVersionNumbers(b);
    if (!left || !right)
        throw FormatError(versionUnreadable);
    // The first differing part decides. 1.10.0 against 1.9.5 compares 10 with 9 and returns 1,
    // unlike a text comparison.
    for (std::size_t i = 0; i < left->size(); ++i) {
        if ((*left)[i] != (*right)[i])
            return (*left)[i] < (*right)[i] ? -1 : 1;
    }
    return 0;
}

std::optional<std::string_view> updatePackageExtension(std::string_view platform) {
    if (platform == "macos")
        return "dmg";
    if (platform == "linux")
        return "deb";
    if (platform == "android")
        return "apk";
    if (platform == "windows")
        return "exe";
    return std::nullopt;
}

std::string debianArchitecture(std::string_view name) {
    // Names are lowered first, so "X86_64" also maps to "amd64" and an unknown "ARM64" matches
    // "arm64".
    const std::string lower = updateLowerAscii(name);
    if (lower == "x86_64" || lower == "x86-64" || lower == "x64")
        return "amd64";
    if (lower == "aarch64")
        return "arm64";
    if (lower == "i486" || lower == "i586" || lower == "i686")
        return "i386";
    return lower;
}

bool updateArchitectureFits(std::string_view architecture, const UpdateInstall& install) {
    // Store channels accept only "any"; a store release marked with a real architecture is
    // skipped.
    if (install.channel != "direct")
        return architecture == "any";
    if (install.platform == "macos" && architecture == "universal")
        return true;
    // An empty architecture never fits, even when the installation's own is empty too.
    return !architecture.empty() &&
           debianArchitecture(architecture) == debianArchitecture(install.architecture);
}

std::optional<std::string> updateUrl(std::string_view url, const UpdateInstall& install,
                                     const UpdateLinks& links) {
    const auto uri = Uri::tryParse(url);
    // Every channel needs https, a non-empty host, no user info and no fragment. The port must be
    // absent or 443.
    if (!uri || uri->scheme() != "https" || !uri->hasAuthority() || uri->host().empty() ||
        uri->userInfo() || uri->fragment())
        return std::nullopt;
    if (uri->port() && *uri->port() != 443)
        return std::nullopt;
    const std::string& channel = install.channel;
    if (channel == "direct") {
        // A direct link's host is compared with the web host ignoring ASCII case, no query is
        // allowed, and the path must pass directUpdatePathFits. The URI's toString output is
        // returned, not the input text.
        if (links.webHost.empty() ||
            updateLowerAscii(uri->host()) != updateLowerAscii(links.webHost) || uri->query() ||
            !directUpdatePathFits(*uri, install))
            return std::nullopt;
        return uri->toString();
    }
    // A store link must equal the configured page byte for byte. An unknown channel leaves
    // storePage null and is refused, as is an empty configured page.
    const std::string* storePage = nullptr;
    if (channel == "appstore")
        storePage = &links.appStore;
    else if (channel == "testflight")
        storePage = &links.testFlight;
    else if (channel == "play")
        storePage = &links.play;
    if (!storePage || storePage->empty() || url != *storePage)
        return std::nullopt;
    return std::string(url);
}

std::optional<UpdateOffer> chooseUpdate(std::string_view manifest, const UpdateInstall& install,
                                        const UpdateLinks& links) {
    // The size is checked before parsing, so oversized text is never parsed.
    if (!updateManifestWithinLimit(manifest))
        throw FormatError(manifestTooLarge);
    const Json document = readJsonOrDiscarded(manifest);
    // A top level that is not a JSON object is refused with the same message as a wrong schema or
    // release list.
    if (!document.is_object())
        throw FormatError(manifestUnreadable);
    const auto schema = document.find("schema");
    // The schema must be the integer 1; a floating 1.0 fails is_number_integer.
    if (schema == document.end() || !schema->is_number_integer() || *schema != 1)
        throw FormatError(manifestUnreadable);
    const auto releases = document.find("releases");
    // More than 100 releases fails the whole manifest instead of reading only the first ones.
    if (releases == document.end() || !releases->is_array() ||
        releases->size() > updateManifestReleaseLimit)
        throw FormatError(manifestUnreadable);

    std::optional<ReleaseCandidate> best;
    for (const Json& release : *releases) {
        auto candidate = releaseCandidate(release, install, links);
        if (!candidate)
            continue;
        // Strictly newer only: on a full tie the earlier release stays.
        if (!best || candidate->version > best->version ||
            (candidate->version == best->version && candidate->build > best->build))
            best = std::move(candidate);
    }
    // None when no release qualifies, including when the list is empty.
    if (!best)
        return std::nullopt;
    return std::move(best->offer);
}

} // namespace lumivane
