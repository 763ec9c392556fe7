// The release manifest "/updates" serves, and the control call that changes it: no release, an
// offer, a broken manifest or one over the app's size limit.
#include "answers.h"
#include "backend_standin.h"

namespace lumivane::standin {

// Maps a preset name to the manifest text that "/updates" will serve. Version, build, architecture
// and url matter only for "offer". Any other name gives an empty string, which updatesControl
// answers with 400.
std::string BackendStandIn::updateManifestPreset(const std::string& name,
                                                 const std::string& version, int build,
                                                 const std::string& architecture,
                                                 const std::string& url) {
    if (name == "none")
        return R"({"schema":1,"releases":[]})";
    // Cut off in the middle of an object, so the text does not parse as JSON.
    if (name == "broken")
        return R"({"schema":1,"releases":[{"platform":"linux",)";
    Json manifest = Json::object();
    manifest["schema"] = 1;
    manifest["releases"] = Json::array();
    if (name == "offer") {
        Json release = Json::object();
        release["platform"] = "linux";
        release["channel"] = "direct";
        release["architecture"] = architecture;
        release["version"] = version;
        release["build"] = build;
        // An empty url falls back to a package link built from the other fields. With the defaults
        // the file name ends in "_0.2.0-2_amd64.deb".
        release["url"] = url.empty()
                             ? "https://lumivane.online/downloads/linux/lumivane_" + version + "-" +
                                   std::to_string(build) + "_" + architecture + ".deb"
                             : url;
        manifest["releases"].push_back(release);
        return manifest.dump();
    }
    if (name == "too-large") {
        // Valid JSON one character over the limit, the padding beside the releases.
        manifest["padding"] = "";
        // Measured with the empty padding key already in place. Spaces need no escaping, so the
        // spaces added next lengthen the dump by exactly their count: bare + (65537 - bare) =
        // 65537 characters.
        const std::size_t bare = manifest.dump().size();
        manifest["padding"] = std::string(65537 - bare, ' ');
        return manifest.dump();
    }
    return {};
}

std::optional<ScriptedAnswer> BackendStandIn::updatesControl(const std::string& method,
                                                             const std::string& path,
                                                             const Json& body) {
    // Any other method or path gets no answer from here.
    if (method != "POST" || path != "/updates")
        return std::nullopt;
    const std::string name = answers::text(body, "manifest");
    const auto build = body.find("build");
    // A build that is present but not an integer is refused. A missing build becomes 2 below.
    if (build != body.end() && !build->is_number_integer())
        return answers::error(400, "invalid_request");
    const std::string version =
        answers::text(body, "version").empty() ? "0.2.0" : answers::text(body, "version");
    const std::string architecture =
        answers::text(body, "architecture").empty() ? "amd64" : answers::text(body, "architecture");
    std::string manifest =
        updateManifestPreset(name, version, build == body.end() ? 2 : build->get<int>(),
                             architecture, answers::text(body, "url"));
    // Only an unknown or missing manifest name reaches this point, because each known preset
    // returns non-empty text. The stored manifest stays as it was.
    if (manifest.empty())
        return answers::error(400, "invalid_request");
    setUpdateManifest(std::move(manifest));
    note("update manifest: " + name);
    Json answer = Json::object();
    answer["manifest"] = name;
    // Reports the stored length, for example 65537 after "too-large".
    answer["characters"] = updateManifest_.size();
    return answers::json(200, answer);
}

} // namespace lumivane::standin
