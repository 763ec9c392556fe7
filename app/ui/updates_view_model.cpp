/*
 * Exposes the update checker's offer, its check state and status, the version line and the licence
 * list to QML. Each changed signal from AppUpdates is forwarded, so every property with NOTIFY
 * changed is read again from the checker. Offer texts come from per-channel tables passed through
 * platformWords. The buttons start snooze or check tasks that settleUpdateAction drives to the
 * end, and open hands off to the injected callback. Licence rows list the shipped libraries first
 * and then the optional notices.
 */
#include "ui/updates_view_model.h"

#include "domain/platform_words.h"
#include "domain/update_texts.h"
#include "services/app_update_platform.h"

namespace lumivane {
namespace {

// Applies platformWords to the text before converting it to a QString.
QString updatesText(const std::string& text) {
    return QString::fromStdString(platformWords(text));
}

// Awaited so that nothing a button started is left unobserved; its failures end in the state.
QCoro::Task<void> settleUpdateAction(QCoro::Task<void> task) {
    // Callers drop the returned task; this coroutine keeps the awaited one alive until it ends.
    // Only std::exception subclasses are caught.
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
    }
}

} // namespace

UpdatesViewModel::UpdatesViewModel(AppUpdates& updates, std::function<void()> open,
                                   const Licenses* notices, QObject* parent)
    : QObject(parent), updates_(updates), open_(std::move(open)), notices_(notices) {
    // Signal to signal: nothing is cached here, so each property read goes back to the checker.
    connect(&updates_, &AppUpdates::changed, this, &UpdatesViewModel::changed);
}

QString UpdatesViewModel::title() const {
    return QStringLiteral("Доступно обновление Lumivane");
}

QString UpdatesViewModel::offerLabel() const {
    const auto& offer = updates_.offer();
    // Empty when there is no offer, matching offerVisible being false.
    return offer ? QString::fromStdString(offer->label()) : QString();
}

QString UpdatesViewModel::bannerHint() const {
    const auto& offer = updates_.offer();
    return offer ? updatesText(updateChannelTexts(offer->channel).bannerHint) : QString();
}

QString UpdatesViewModel::actionButton() const {
    const auto& offer = updates_.offer();
    return offer ? updatesText(updateChannelTexts(offer->channel).action) : QString();
}

QString UpdatesViewModel::laterButton() const {
    return QStringLiteral("Позже");
}

QString UpdatesViewModel::checkButton() const {
    // The label follows checking(), which the checker's changed signal updates.
    return checking() ? QStringLiteral("Проверяем обновления…")
                      : QStringLiteral("Проверить обновления");
}

QString UpdatesViewModel::status() const {
    const auto& status = updates_.status();
    return status ? updatesText(*status) : QString();
}

QString UpdatesViewModel::versionLine() const {
    const std::int64_t build = installedBuild();
    // The build number is shown only when positive: build 512 gives "512", while 0 or a negative
    // value passes an empty string.
    return QString::fromStdString(
        appVersionLine(installedVersion(), build > 0 ? std::to_string(build) : std::string()));
}

QString UpdatesViewModel::licensesButton() const {
    return QStringLiteral("Лицензии");
}

QString UpdatesViewModel::licensesTitle() const {
    return QStringLiteral("Лицензии");
}

QVariantList UpdatesViewModel::licenses() const {
    QVariantList list;
    // Each entry becomes a {"name", "text"} map. Its package names are joined with ", ", and the
    // text comes from the entry's generator, or is empty when it has none.
    const auto addAll = [&list](const Licenses& from) {
        for (const Licenses::Entry& entry : from.entries())
            list.append(
                QVariantMap{{QStringLiteral("name"), entry.packages.join(QStringLiteral(", "))},
                            {QStringLiteral("text"), entry.text ? entry.text() : QString()}});
    };
    // Shipped libraries come first, then the notices when a list was given; a null notices_ adds
    // nothing.
    addAll(shippedLibraryLicenses());
    if (notices_)
        addAll(*notices_);
    return list;
}

void UpdatesViewModel::open() {
    // Does nothing without a visible offer or a callback, so a banner left on screen cannot open a
    // withdrawn offer.
    if (offerVisible() && open_)
        open_();
}

void UpdatesViewModel::later() {
    // Fire and forget; the outcome reaches the view through the checker's changed signal.
    settleUpdateAction(updates_.snooze());
}

void UpdatesViewModel::check() {
    // While a check is running a second press starts nothing.
    if (!checking())
        settleUpdateAction(updates_.check(true));
}

Licenses shippedLibraryLicenses() {
    // Adding order is the order shown on the licences page.
    Licenses list;
    const auto add = [&list](const char* name, const char* text) {
        // The text is converted once and captured by value, so each generator returns its own
        // copy.
        const QString body = QString::fromUtf8(text);
        list.add({QString::fromUtf8(name)}, [body] { return body; });
    };
    add("Lumivane", "Приложение Lumivane. Сборка использует библиотеки, перечисленные ниже, на "
                    "условиях их лицензий.");
    add("Qt 6", "GNU Lesser General Public License 3.0. Qt Base, Declarative, Multimedia, SVG: "
                "https://www.qt.io/licensing/. Исходный код: https://code.qt.io/.");
    add("QCoro", "MIT License. Copyright (c) Daniel Vrátil. https://github.com/qcoro/qcoro");
    add("JSON for Modern C++ (nlohmann/json)",
        "MIT License. Copyright (c) 2013-2022 Niels Lohmann. https://github.com/nlohmann/json");
    add("OpenSSL", "Apache License 2.0. https://www.openssl.org/source/license.html");
    add("QtKeychain", "BSD 3-Clause License. Copyright (c) Frank Osterfeld and contributors. "
                      "https://github.com/frankosterfeld/qtkeychain");
    add("ZBar", "GNU Lesser General Public License 2.1. https://github.com/mchehab/zbar");
    add("libqrencode", "GNU Lesser General Public License 2.1. Copyright (c) Kentaro Fukuchi. "
                       "https://fukuchi.org/works/qrencode/");
    add("Manrope", "SIL Open Font License 1.1. https://openfontlicense.org/");
    add("Noto Color Emoji", "SIL Open Font License 1.1. https://github.com/googlefonts/noto-emoji");
    return list;
}

} // namespace lumivane
