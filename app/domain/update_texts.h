#pragma once

#include <string>
#include <string_view>

namespace lumivane {

// The words of an update offer that depend on the channel it came through: the action button,
// the hint under the prompt's text and the hint on the home list's banner.
struct UpdateChannelTexts {
    std::string action;
    std::string dialogHint;
    std::string bannerHint;
};

UpdateChannelTexts updateChannelTexts(std::string_view channel);

// The prompt's text: the offer's label, a blank line, and the hint.
std::string updatePromptText(std::string_view label, std::string_view channel);

// The version section's line: "Версия 1.4.0 (57)", without the brackets when there is no build
// number, and "Версия недоступна" without a version.
std::string appVersionLine(std::string_view version, std::string_view build);

} // namespace lumivane
