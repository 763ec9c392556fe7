#include "common/message_codec.h"
#include "common/utf8.h"
#include "domain/permission_status.h"
#include "domain/permission_texts.h"
#include "domain/platform_words.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using lumivane::Json;
using lumivane::PermissionView;

bool sameFields(const PermissionView& a, const PermissionView& b) {
    return a.state == b.state && a.kind == b.kind && a.settingsLabel == b.settingsLabel;
}

} // namespace

// The host's answer to "permissionStatus" as it crosses the vpn channel, read into the
// WireGuard permission card. Whatever decodes reads without failing; the card never stays in
// its own "checking" state after an answer (its button would stay off); the card's fields
// written back as the host's answer read the same; and every text of the card is made of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json reply;
    try {
        reply = lumivane::message_codec::decode(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const lumivane::CodecError&) {
        return 0;
    }
    PermissionView view;
    lumivane::readPermissionStatus(reply, view);
    if (view.state == "checking" || !lumivane::permissionButtonEnabled(view))
        std::abort();

    const Json written{
        {"state", view.state}, {"kind", view.kind}, {"settingsLabel", view.settingsLabel}};
    PermissionView again;
    again.kind = "configuration";
    again.settingsLabel.clear();
    lumivane::readPermissionStatus(written, again);
    if (!sameFields(again, view))
        std::abort();

    const std::string guidance = lumivane::permissionGuidance(view);
    if (view.state != "enabled" && view.kind != "configuration" &&
        guidance.find("«" + view.settingsLabel + "»") == std::string::npos)
        std::abort();
    for (const std::string& text :
         {lumivane::permissionTitle(view), lumivane::permissionStatusLine(view), guidance,
          lumivane::permissionButtonLabel(view)}) {
        const std::string shown = lumivane::platformWords(text);
        if (shown.empty() || !lumivane::utf8::isValid(shown))
            std::abort();
    }
    return 0;
}
