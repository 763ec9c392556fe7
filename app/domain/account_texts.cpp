#include "domain/account_texts.h"

#include "domain/subscription_card_texts.h"
#include "domain/usage.h"

#include <QDate>

#include <cmath>
#include <limits>

namespace lumivane {
namespace {

std::optional<QDateTime> signInTimeOf(const Json& createdAt) {
    if (createdAt.is_number()) {
        const double milliseconds = createdAt.get<double>();
        // Beyond what a date can hold, or not a number at all.
        if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 8.64e15)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds)).toLocalTime();
    }
    if (createdAt.is_string()) {
        if (const auto parsed = parseIsoTime(createdAt.get<std::string>()))
            return parsed->toLocalTime();
    }
    return std::nullopt;
}

// The deadline's calendar date as parsed: a time with an offset is read as UTC, one without as
// written; neither is moved into the local zone.
std::optional<QDate> deadlineDate(const std::string& text) {
    const auto parsed = parseIsoTime(text);
    if (!parsed || !parsed->isValid())
        return std::nullopt;
    return parsed->date();
}

} // namespace

std::string deviceSignInLabel(const Json& createdAt) {
    const auto time = signInTimeOf(createdAt);
    return time && time->isValid() ? dateTimeLabel(*time) : "дата неизвестна";
}

std::string deletionRequestedNotice(const std::optional<std::string>& deadlineAt) {
    std::string notice = "Запрос удаления сохранён. Данные ещё не удалены.";
    if (const auto date = deadlineAt ? deadlineDate(*deadlineAt) : std::nullopt)
        notice += " Удалим не позднее " +
                  date->toString(QStringLiteral("dd.MM.yyyy")).toStdString() + ".";
    notice += " Подтверждение придёт на email аккаунта.";
    return notice;
}

} // namespace lumivane
