/*
 * Gives the update wording for each channel. updateChannelTexts chooses the button text and both
 * hints, updatePromptText puts the offer's label above the dialog hint, and appVersionLine formats
 * the settings' version line.
 */
#include "domain/update_texts.h"

namespace lumivane {

UpdateChannelTexts updateChannelTexts(std::string_view channel) {
    if (channel == "direct")
        return {"Скачать обновление",
                "Установите новую версию поверх текущей. Ваши подписки сохранятся.",
                "Скачайте новую версию и установите её поверх текущей. Подписки сохранятся."};
    // An unknown channel gets the generic download button with App Store named in both hints.
    std::string store = "App Store";
    std::string action = "Скачать обновление";
    if (channel == "appstore") {
        action = "Открыть App Store";
    } else if (channel == "testflight") {
        store = "TestFlight";
        action = "Открыть TestFlight";
    } else if (channel == "play") {
        store = "Google Play";
        action = "Открыть Google Play";
    }
    // The store name is placed into both hints, so only the action text needs a separate branch
    // per store.
    return {action, "Обновите приложение через " + store + ".",
            "Установите новую версию через " + store + "."};
}

std::string updatePromptText(std::string_view label, std::string_view channel) {
    return std::string(label) + "\n\n" + updateChannelTexts(channel).dialogHint;
}

std::string appVersionLine(std::string_view version, std::string_view build) {
    if (version.empty())
        return "Версия недоступна";
    std::string line = "Версия " + std::string(version);
    if (!build.empty())
        line += " (" + std::string(build) + ")";
    return line;
}

} // namespace lumivane
