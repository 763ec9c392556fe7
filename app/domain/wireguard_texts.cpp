/*
 * Turns the WireGuard page's state and the profile objects into the Russian texts of the panel,
 * the profile cards and the details dialog. The helpers at the top read JSON leniently: a missing
 * key, a wrong type or a non-object gives an empty string, an empty id or a null ownership rather
 * than an error. Each public function therefore ends in a fallback branch, and the order of its
 * checks decides which text wins when several conditions hold at once. wireGuardDetailsText
 * composes the location line with the ownership and activity labels.
 */
#include "domain/wireguard_texts.h"

#include <algorithm>

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

namespace lumivane {
namespace {

// Missing keys and non-string values read as empty, so a comparison such as == "available" is
// simply false for them.
std::string wgTextField(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A slot id as text: the service sends numbers, the cache may hold text.
std::string wgIdText(const Json& object) {
    // Returns empty when there is no usable id. Two id-less profiles then compare equal, and each
    // counts as the profile itself in wireGuardOwnershipLabel.
    if (!object.is_object() || !object.contains("id"))
        return {};
    const Json& id = object["id"];
    if (id.is_string())
        return id.get<std::string>();
    if (id.is_number_integer())
        return std::to_string(id.get<long long>());
    return {};
}

const Json& wgOwnership(const Json& profile) {
    // A static null that outlives every call, so a reference to it can be returned; callers test
    // is_null() to tell "no ownership" from an ownership object.
    static const Json none = nullptr;
    if (!profile.is_object())
        return none;
    const auto found = profile.find("ownership");
    return found != profile.end() && found->is_object() ? *found : none;
}

// A profile that has no ownership object still counts as available when its own state is
// "available".
bool wgAvailable(const Json& profile) {
    return wgTextField(profile, "state") == "available" &&
           wgTextField(wgOwnership(profile), "state") != "busy";
}

// An ownership without a non-empty "name" string gets a generic wording for its holder.
std::string wgHolder(const Json& ownership) {
    const std::string name = wgTextField(ownership, "name");
    return name.empty() ? "другое устройство" : name;
}

} // namespace

std::string wireGuardPanelTitle(const WireGuardPanelView& view) {
    const std::string state = wgTextField(view.status, "state");
    // A missing or empty "state" counts as not active, like "disconnected". Any other state that
    // is not "connected" reads as connecting, or as offline when the reason says so.
    const bool active = !state.empty() && state != "disconnected";
    if (active) {
        if (state == "connected")
            return "WireGuard подключён";
        if (wgTextField(view.status, "reason") == "offline")
            return "Нет интернета";
        return "Подключение…";
    }
    if (view.actionRunning)
        return "Подключение…";
    if (view.vlessConnected)
        return "VLESS подключён";
    return view.actionError ? "Не удалось подключиться" : "Не подключён";
}

// The first matching case wins. An action error hides the offline, release, list-error and
// preparing notes, and the selected name shows only when nothing else applies.
std::string wireGuardPanelSubtitle(const WireGuardPanelView& view) {
    if (view.actionError)
        return *view.actionError;
    if (wgTextField(view.status, "reason") == "offline")
        return "Ждём восстановления сети.";
    if (view.releasePending)
        return "WireGuard отключён, освобождение слота ожидается";
    if (view.listError)
        return "Список не обновился";
    if (view.preparing)
        return "Готовим конфигурации…";
    if (view.selectedName)
        return *view.selectedName;
    return "Выберите конфигурацию ниже.";
}

std::string wireGuardPanelDetails(const WireGuardPanelView& view) {
    const std::string subtitle = wireGuardPanelSubtitle(view);
    // Expands only the list-error case. The subtitle text alone is not enough, since an action
    // error holding that same sentence must still come back unchanged.
    if (subtitle != "Список не обновился" || !view.listError)
        return subtitle;
    std::string text = *view.listError;
    if (view.hasAccountProfiles)
        text += "\nСохранённые конфигурации доступны.";
    if (view.selectedName)
        text += "\n" + *view.selectedName;
    return text;
}

std::string wireGuardProfileTitle(const std::string& name) {
    // Greedy (.*) splits at the last " slot N": "A slot 1 slot 2" gives captured(2) "2" and
    // captured(1) "A slot 1". DotMatchesEverything lets names containing line breaks match too.
    static const QRegularExpression slotName(QStringLiteral("^(.*) slot (\\d+)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const auto match = slotName.match(QString::fromStdString(name));
    if (!match.hasMatch())
        return name;
    return "Слот " + match.captured(2).toStdString() + " · " + match.captured(1).toStdString();
}

std::string wireGuardStatusLine(const Json& profile, bool local, bool activeHere) {
    const Json& ownership = wgOwnership(profile);
    const std::string owned = wgTextField(ownership, "state");
    // The checks run in this order, so a busy account slot shows as busy even when activeHere is
    // true. Local profiles skip both ownership cases.
    if (!local && owned == "busy")
        return "Занят: " + wgHolder(ownership) + ". Выберите свободный профиль";
    if (activeHere)
        return "Это устройство · Подключён";
    if (!local && owned == "mine")
        return "Закреплён за этим устройством";
    if (local)
        return "Сохранено на этом устройстве";
    if (wgAvailable(profile))
        return "Свободен";
    if (wgTextField(profile, "state") == "preparing")
        return "Готовим конфигурацию";
    return "Требуется действующий тариф";
}

std::string wireGuardActivityLabel(const Json& profile) {
    const Json& ownership = wgOwnership(profile);
    const std::string activity = wgTextField(ownership, "activity");
    std::string label;
    // A missing ownership and an "unknown" activity share the no-data text. Any other activity
    // value, including an empty one, reads as no recent connections.
    if (ownership.is_null() || activity == "unknown")
        label = "Нет актуальных данных";
    else if (activity == "recent")
        label = "Недавнее подключение";
    else
        label = "Нет недавних подключений";
    if (ownership.is_object() && ownership.contains("last_handshake") &&
        ownership["last_handshake"].is_number()) {
        // A fractional handshake is truncated to whole seconds, for example 90.7 becomes 90
        // seconds after the epoch, before it is shown in local time.
        const auto seconds = static_cast<qint64>(ownership["last_handshake"].get<double>());
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
        label += " · Последнее подключение: " +
                 moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    }
    return label;
}

std::string wireGuardOwnershipLabel(const Json& profile, const std::vector<Json>& accountProfiles) {
    const Json& ownership = wgOwnership(profile);
    const std::string owned = wgTextField(ownership, "state");
    // Any state other than unknown, free or mine, including an empty one, falls through to the
    // busy wording.
    if (ownership.is_null() || owned == "unknown")
        return "Устройство пока не определено";
    if (owned == "free")
        return "Свободен";
    if (owned == "mine")
        return "Закреплён за этим устройством";
    std::string label =
        "Занят: " + wgHolder(ownership) + ". Отключите WireGuard на нём и освободите конфиг.";
    const std::string location = wgTextField(profile, "location");
    const std::string own = wgIdText(profile);
    std::string free;
    // Lists the ids of the account's other profiles that share the location, are available and
    // whose ownership is "free". With ids 3 and 5 matching, the text ends "…: 3, 5.". An empty
    // location matches other empty locations.
    for (const auto& other : accountProfiles) {
        if (wgIdText(other) == own || wgTextField(other, "location") != location ||
            !wgAvailable(other) || wgTextField(wgOwnership(other), "state") != "free")
            continue;
        free += (free.empty() ? "" : ", ") + wgIdText(other);
    }
    if (!free.empty())
        label += " Свободные слоты в этой локации: " + free + ".";
    return label;
}

// Local profiles have no ownership or activity data, so they get a single fixed line.
std::string wireGuardDetailsText(const Json& profile, bool local,
                                 const std::vector<Json>& accountProfiles) {
    if (local)
        return "Сохранено только на этом устройстве";
    return wgTextField(profile, "location") + "\n" +
           wireGuardOwnershipLabel(profile, accountProfiles) + "\n" +
           wireGuardActivityLabel(profile);
}

// With 3 profiles the offers always show. With 8 or more, a single profile whose "state" is
// "available" hides them, whoever holds it.
bool wireGuardListsTariffOffers(const std::vector<Json>& accountProfiles) {
    if (accountProfiles.size() < 8)
        return true;
    return std::none_of(accountProfiles.begin(), accountProfiles.end(), [](const Json& profile) {
        const auto state = profile.find("state");
        return state != profile.end() && *state == "available";
    });
}

} // namespace lumivane
