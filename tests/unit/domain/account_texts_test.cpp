#include "domain/account_texts.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace lumivane {
namespace {

// Runs each case in a named time zone, and puts the machine's own back afterwards.
class AccountTexts : public ::testing::Test {
protected:
    void inZone(const char* zone) { zone_.set(zone); }

private:
    test::TimeZone zone_{"UTC"};
};

TEST_F(AccountTexts, DeviceSignInTimeInLocalTimeOrUnknown) {
    inZone("UTC-3"); // POSIX: three hours east of UTC
    const std::pair<Json, const char*> cases[] = {
        {Json(0), "01.01.1970, 03:00"},
        {Json(1772690820000), "05.03.2026, 09:07"},
        {Json(1772690820000.9), "05.03.2026, 09:07"},
        {Json("2026-03-05T06:07:00Z"), "05.03.2026, 09:07"},
        {Json("вчера"), "дата неизвестна"},
        {Json(""), "дата неизвестна"},
        {Json(nullptr), "дата неизвестна"},
        {Json(1e300), "дата неизвестна"},
        {Json::array(), "дата неизвестна"},
    };
    for (const auto& [createdAt, shown] : cases) {
        SCOPED_TRACE(createdAt.dump());
        EXPECT_EQ(deviceSignInLabel(createdAt), shown);
    }
}

// The deadline's date is not moved into the local zone: 23:30 UTC on the first of May is the
// first of May even where it is already the second.
TEST_F(AccountTexts, DeletionNoticeTakesTheDeadlineDateAsWritten) {
    const std::string head = "Запрос удаления сохранён. Данные ещё не удалены.";
    const std::string tail = " Подтверждение придёт на email аккаунта.";
    for (const char* zone : {"UTC+10", "UTC-10"}) {
        SCOPED_TRACE(zone);
        inZone(zone);
        EXPECT_EQ(deletionRequestedNotice("2026-05-01T23:30:00Z"),
                  head + " Удалим не позднее 01.05.2026." + tail);
        // An offset is read as the UTC time it names.
        EXPECT_EQ(deletionRequestedNotice("2026-05-01T00:30:00+03:00"),
                  head + " Удалим не позднее 30.04.2026." + tail);
    }
    EXPECT_EQ(deletionRequestedNotice(std::nullopt), head + tail);
    EXPECT_EQ(deletionRequestedNotice("скоро"), head + tail);
    EXPECT_EQ(deletionRequestedNotice("2026-02-30T00:00:00Z"), head + tail);
}

} // namespace
} // namespace lumivane
