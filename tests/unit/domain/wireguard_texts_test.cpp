/*
 * Checks the Russian-language texts that the WireGuard panel and its profile list show. Each text
 * comes from a free function that takes either a WireGuardPanelView or a profile JSON object.
 * Table-driven cases give one input per row, compare the exact string, and stream the row's name
 * or input into the failure message. The slot helper builds most of the profiles. Two of the tests
 * judge a profile against the whole list: the ownership label looks for free slots in the same
 * location, and the tariff check counts the slots that are available.
 */
#include "domain/wireguard_texts.h"

#include "support/time_zone.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// Builds a server slot profile. A null ownership (the default) leaves the ownership key out
// entirely, which wireGuardOwnershipLabel answers differently from an explicit free state (see
// slot 7 below).
Json slot(int id, const char* location, const char* state, Json ownership = nullptr) {
    Json profile{{"id", id}, {"name", "slot"}, {"location", location}, {"state", state}};
    if (!ownership.is_null())
        profile["ownership"] = std::move(ownership);
    return profile;
}

// Each view sets several fields at once, so the expected texts show which condition wins. For
// example, failed has both an action error and a list error, and the subtitle carries the action
// error. Offline has a pending release, yet it reads as no internet.
TEST(WireGuardTexts, PanelTitleAndSubtitleFollowTheFirstThatApplies) {
    struct Case {
        const char* name;
        WireGuardPanelView view;
        const char* title;
        const char* subtitle;
    };
    // A default view has no status, no errors and no flags set, which gives the idle texts.
    WireGuardPanelView idle;
    WireGuardPanelView failed;
    failed.actionError = "Файл слишком большой.";
    failed.listError = "Нет сети";
    WireGuardPanelView offline;
    // A connecting state with reason offline outranks the pending release set on the next line.
    offline.status = Json{{"state", "connecting"}, {"reason", "offline"}};
    offline.releasePending = true;
    WireGuardPanelView connected;
    connected.status = Json{{"state", "connected"}};
    connected.selectedName = "office";
    // With a pending release and a list error both set, the subtitle speaks of the pending
    // release, so that case outranks the list failure.
    WireGuardPanelView releasing;
    releasing.releasePending = true;
    releasing.listError = "Нет сети";
    // Here the list error outranks the preparing flag: the title stays not connected.
    WireGuardPanelView listFailed;
    listFailed.listError = "Нет сети";
    listFailed.preparing = true;
    // Even with a selected name and an action running, the subtitle is the preparing text rather
    // than the name.
    WireGuardPanelView preparing;
    preparing.preparing = true;
    preparing.selectedName = "office";
    preparing.actionRunning = true;
    // A VLESS connection is reported in this panel's title, with the selected name as the
    // subtitle.
    WireGuardPanelView vless;
    vless.vlessConnected = true;
    vless.selectedName = "office";
    const Case cases[] = {
        {"idle", idle, "Не подключён", "Выберите конфигурацию ниже."},
        {"failed", failed, "Не удалось подключиться", "Файл слишком большой."},
        {"offline", offline, "Нет интернета", "Ждём восстановления сети."},
        {"connected", connected, "WireGuard подключён", "office"},
        {"release pending", releasing, "Не подключён",
         "WireGuard отключён, освобождение слота ожидается"},
        {"list failed", listFailed, "Не подключён", "Список не обновился"},
        {"preparing", preparing, "Подключение…", "Готовим конфигурации…"},
        {"vless", vless, "VLESS подключён", "office"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wireGuardPanelTitle(c.view), c.title) << c.name;
        EXPECT_EQ(wireGuardPanelSubtitle(c.view), c.subtitle) << c.name;
    }
}

// Without an action error, the details join the list error, a note that saved configurations
// remain (from hasAccountProfiles) and the selected name, separated by line breaks. Once an action
// error is set, it replaces all three.
TEST(WireGuardTexts, ListFailureDetailsNameWhatIsStillThere) {
    WireGuardPanelView view;
    view.listError = "Нет соединения с сервером.";
    view.hasAccountProfiles = true;
    view.selectedName = "Frankfurt slot 2";
    EXPECT_EQ(wireGuardPanelDetails(view),
              "Нет соединения с сервером.\nСохранённые конфигурации доступны.\nFrankfurt slot 2");
    view.actionError = "Конфиг занят.";
    EXPECT_EQ(wireGuardPanelDetails(view), "Конфиг занят.");
}

// Only a name made of a location, the word slot and digits, with nothing after them, is rewritten
// as slot number then location. A location of several words such as New York still counts. A
// missing location, a spelled-out number or a trailing word leaves the name as given.
TEST(WireGuardTexts, SlotNamesReadAsSlotNumberAndLocation) {
    const std::pair<const char*, const char*> cases[] = {
        {"Frankfurt slot 2", "Слот 2 · Frankfurt"},
        {"New York slot 12", "Слот 12 · New York"},
        {"slot 2", "slot 2"},
        {"Frankfurt slot two", "Frankfurt slot two"},
        {"Frankfurt slot 2 backup", "Frankfurt slot 2 backup"},
        {"office", "office"},
    };
    for (const auto& [name, title] : cases)
        EXPECT_EQ(wireGuardProfileTitle(name), title) << name;
}

// After the profile come two flags: whether it is stored locally and whether it is active here. A
// busy slot names the holding device when ownership carries a name and falls back to a generic
// device otherwise, even when active here. A mine slot reads as connected only when active here.
// Local profiles, with a string id and no state, read as saved here unless active. No ownership
// reads the same as free, and with no ownership the slot states preparing and access_required give
// their own lines.
TEST(WireGuardTexts, StatusLines) {
    struct Case {
        Json profile;
        bool local;
        bool activeHere;
        const char* line;
    };
    const Case cases[] = {
        {slot(1, "DE", "available", {{"state", "busy"}, {"name", "Ноутбук"}}), false, true,
         "Занят: Ноутбук. Выберите свободный профиль"},
        {slot(1, "DE", "available", {{"state", "busy"}}), false, false,
         "Занят: другое устройство. Выберите свободный профиль"},
        {slot(1, "DE", "available", {{"state", "mine"}}), false, true,
         "Это устройство · Подключён"},
        {slot(1, "DE", "available", {{"state", "mine"}}), false, false,
         "Закреплён за этим устройством"},
        {Json{{"id", "k"}, {"name", "office"}}, true, false, "Сохранено на этом устройстве"},
        {Json{{"id", "k"}, {"name", "office"}}, true, true, "Это устройство · Подключён"},
        {slot(1, "DE", "available", {{"state", "free"}}), false, false, "Свободен"},
        {slot(1, "DE", "available"), false, false, "Свободен"},
        {slot(1, "DE", "preparing"), false, false, "Готовим конфигурацию"},
        {slot(1, "DE", "access_required"), false, false, "Требуется действующий тариф"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wireGuardStatusLine(c.profile, c.local, c.activeHere), c.line) << c.profile;
}

// The zone <+03>-3 is POSIX notation for three hours east of UTC. The handshake at 1700000000
// seconds is 22:13:20 UTC, which this zone writes as 01:13:20 of the next day. A missing
// ownership, or an activity of unknown, gives the no-current-data label. A mine slot without any
// activity reads as no recent connections.
TEST(WireGuardTexts, ActivityLabelsWriteTheHandshakeInLocalTime) {
    test::TimeZone zone("<+03>-3");
    const std::pair<Json, const char*> cases[] = {
        {slot(1, "DE", "available"), "Нет актуальных данных"},
        {slot(1, "DE", "available", {{"state", "free"}, {"activity", "unknown"}}),
         "Нет актуальных данных"},
        {slot(1, "DE", "available", {{"state", "mine"}, {"activity", "recent"}}),
         "Недавнее подключение"},
        {slot(1, "DE", "available", {{"state", "mine"}}), "Нет недавних подключений"},
        {slot(1, "DE", "available",
              {{"state", "mine"}, {"activity", "recent"}, {"last_handshake", 1700000000}}),
         "Недавнее подключение · Последнее подключение: 2023-11-15 01:13:20"},
    };
    for (const auto& [profile, label] : cases)
        EXPECT_EQ(wireGuardActivityLabel(profile), label) << profile;
}

// A busy slot's label lists the ids of other slots that share its location, have state available
// and have free ownership. In this list, 2 and 6 qualify, while 3 is still preparing, 4 is in NL
// and 5 is mine. With no such slot, the sentence ends after the instruction to release the config.
TEST(WireGuardTexts, OwnershipLabelsOfferFreeSlotsOfTheSameLocation) {
    const std::vector<Json> list = {
        slot(1, "DE", "available", {{"state", "busy"}, {"name", "Ноутбук"}}),
        slot(2, "DE", "available", {{"state", "free"}}),
        slot(3, "DE", "preparing", {{"state", "free"}}),
        slot(4, "NL", "available", {{"state", "free"}}),
        slot(5, "DE", "available", {{"state", "mine"}}),
        slot(6, "DE", "available", {{"state", "free"}}),
    };
    EXPECT_EQ(wireGuardOwnershipLabel(list[0], list),
              "Занят: Ноутбук. Отключите WireGuard на нём и освободите конфиг. Свободные слоты "
              "в этой локации: 2, 6.");
    EXPECT_EQ(wireGuardOwnershipLabel(list[0], {list[0], list[3]}),
              "Занят: Ноутбук. Отключите WireGuard на нём и освободите конфиг.");
    EXPECT_EQ(wireGuardOwnershipLabel(list[1], list), "Свободен");
    EXPECT_EQ(wireGuardOwnershipLabel(list[4], list), "Закреплён за этим устройством");
    // A slot with no ownership object at all is not treated as free here: the label says the
    // device is not yet known.
    EXPECT_EQ(wireGuardOwnershipLabel(slot(7, "DE", "available"), list),
              "Устройство пока не определено");
    // For a server slot, the details join location, ownership label and activity label with line
    // breaks. For a local profile (second argument true), they are a single fixed line.
    EXPECT_EQ(wireGuardDetailsText(list[4], false, list),
              "DE\nЗакреплён за этим устройством\nНет недавних подключений");
    EXPECT_EQ(wireGuardDetailsText(Json{{"id", "k"}}, true, list),
              "Сохранено только на этом устройстве");
}

// Offers stay while the account has fewer than eight slots, or while none of its slots is
// available. Seven available slots still offer, and so do eight preparing ones. Seven preparing
// slots plus one available do not.
TEST(WireGuardTexts, TariffOffersStayWhileFewSlotsOrNoneAvailable) {
    // Builds slots with ids 1 to count, all in DE, with the same state and ownership.
    const auto slots = [](int count, const char* state, Json ownership = nullptr) {
        std::vector<Json> list;
        for (int id = 1; id <= count; ++id)
            list.push_back(slot(id, "DE", state, ownership));
        return list;
    };
    std::vector<Json> eightOneFree = slots(7, "preparing");
    eightOneFree.push_back(slot(8, "DE", "available"));
    std::vector<Json> nineBusy = slots(9, "available", Json{{"state", "busy"}});
    const std::pair<std::vector<Json>, bool> cases[] = {
        {{}, true},
        {slots(7, "available"), true},
        {slots(8, "preparing"), true},
        {eightOneFree, false},
        // Held by another device, a slot is still one the account has.
        {nineBusy, false},
    };
    for (const auto& [profiles, offered] : cases)
        EXPECT_EQ(wireGuardListsTariffOffers(profiles), offered) << profiles.size();
}

} // namespace
} // namespace lumivane
