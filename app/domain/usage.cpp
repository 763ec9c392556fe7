/*
 * Holds subscription traffic counters and dates, read from saved JSON or from a server's
 * "subscription-userinfo" header, and written back as JSON. Saved data is read strictly: a wrong
 * type throws the saved-form error. Header items that do not parse are simply dropped. Times pass
 * through isoTimeText and parseIsoTime, which keep the UTC or local distinction that operator==
 * also compares. Counter values and sums stop at the 64-bit ends instead of wrapping.
 */
#include "usage.h"

#include "saved_form.h"

#include <QTimeZone>

#include <cmath>
#include <limits>
#include <string_view>

namespace lumivane {
namespace {

// A missing key and JSON null both mean unknown. Unsigned values past INT64_MAX are clamped.
// Floats are truncated toward zero and clamped, so 12.9 gives 12 and 1e30 gives INT64_MAX; NaN,
// infinities, strings and other types throw.
std::optional<std::int64_t> readCounter(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return static_cast<std::int64_t>(u > max ? max : u);
    }
    if (it->is_number_float()) {
        const double d = std::trunc(it->get<double>());
        if (!std::isfinite(d))
            throw savedFormError();
        // This literal rounds to the double 2^63, so >= catches every value the cast to int64
        // could not hold.
        constexpr double limit = 9223372036854775807.0;
        if (d >= limit)
            return std::numeric_limits<std::int64_t>::max();
        if (d <= -limit)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    throw savedFormError();
}

// A present non-string throws, but a string that does not read as ISO time gives unknown rather
// than an error.
std::optional<QDateTime> readTime(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw savedFormError();
    return parseIsoTime(it->get<std::string>());
}

Json counterJson(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json timeJson(const std::optional<QDateTime>& value) {
    return value ? Json(isoTimeText(*value)) : Json(nullptr);
}

// The same instant counts as equal only when both or neither are UTC, matching isoTimeText, which
// writes the two forms differently.
bool sameTime(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a || !b)
        return !a && !b;
    return *a == *b && (a->timeSpec() == Qt::UTC) == (b->timeSpec() == Qt::UTC);
}

// A decimal integer of at least 0 that fits 64 bits; anything else does not count.
std::optional<std::int64_t> nonNegativeDecimal(std::string_view text) {
    // Nineteen digits always fit in uint64, so accumulating cannot overflow. Values past
    // INT64_MAX, such as nineteen nines, are then refused.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Only spaces and tabs are trimmed; an all-blank item gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Lowers ASCII letters only and does not depend on the locale.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Latest expiry that still prints as a four-digit year; a later one is taken for garbage.
constexpr std::int64_t maxExpireSeconds = 253402300799; // 9999-12-31T23:59:59Z

} // namespace

Usage::Usage(std::optional<std::int64_t> upload, std::optional<std::int64_t> download,
             std::optional<std::int64_t> total, std::optional<QDateTime> expires,
             std::optional<QDateTime> updated, std::optional<QDateTime> resets)
    : upload_(upload), download_(download), total_(total), expires_(std::move(expires)),
      updated_(std::move(updated)), resets_(std::move(resets)) {}

std::optional<std::int64_t> Usage::used() const {
    if (!upload_ && !download_)
        return std::nullopt;
    // A missing side counts as 0 once the other side is known. An overflowing sum has both addends
    // of one sign, so upload's sign picks the end: INT64_MAX plus 1 gives INT64_MAX.
    const std::int64_t upload = upload_.value_or(0);
    std::int64_t sum = 0;
    if (__builtin_add_overflow(upload, download_.value_or(0), &sum))
        return upload > 0 ? std::numeric_limits<std::int64_t>::max()
                          : std::numeric_limits<std::int64_t>::min();
    return sum;
}

bool Usage::exhausted() const {
    const auto sum = used();
    // A total of 0 or unknown means unlimited and is never exhausted. 10 GB used of a 10 GB total
    // counts as exhausted.
    return total_ && *total_ > 0 && sum && *sum >= *total_;
}

bool Usage::expiredAt(const QDateTime& now) const {
    return expires_ && *expires_ <= now;
}

bool Usage::staleAt(const QDateTime& now) const {
    // Exactly 24 hours after updated is still fresh, and one millisecond more is stale. An updated
    // time later than now gives a negative span and is fresh.
    return !updated_ || updated_->msecsTo(now) > 24LL * 60 * 60 * 1000;
}

Json Usage::toJson() const {
    // Every field is written, with unknown as null, so fromJson reads the same Usage back.
    Json json = Json::object();
    json["upload"] = counterJson(upload_);
    json["download"] = counterJson(download_);
    json["total"] = counterJson(total_);
    json["expires"] = timeJson(expires_);
    json["updated"] = timeJson(updated_);
    json["resets"] = timeJson(resets_);
    return json;
}

Usage Usage::fromJson(const Json& json) {
    // A null document gives a Usage with everything unknown.
    if (json.is_null())
        return Usage();
    if (!json.is_object())
        throw savedFormError();
    return Usage(readCounter(json, "upload"), readCounter(json, "download"),
                 readCounter(json, "total"), readTime(json, "expires"), readTime(json, "updated"),
                 readTime(json, "resets"));
}

Usage Usage::fromHeaders(const ResponseHeaders& headers, const QDateTime& now) {
    std::map<std::string, std::int64_t> items;
    // The header value is split on ';', and each item must contain exactly one '='. Names are
    // trimmed and lowered, and values must be plain non-negative decimals. A later duplicate
    // overwrites an earlier one, so "Upload = 10; download=20; total=x" gives upload 10 and
    // download 20, with total dropped.
    if (const auto header = headers.find("subscription-userinfo"); header != headers.end()) {
        std::string_view rest = header->second;
        while (true) {
            const auto end = rest.find(';');
            const std::string_view item = trimmed(rest.substr(0, end));
            const auto equals = item.find('=');
            if (equals != std::string_view::npos &&
                item.find('=', equals + 1) == std::string_view::npos) {
                if (const auto value = nonNegativeDecimal(trimmed(item.substr(equals + 1))))
                    items[lowerAscii(trimmed(item.substr(0, equals)))] = *value;
            }
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }
    const auto item = [&](const char* key) -> std::optional<std::int64_t> {
        const auto it = items.find(key);
        return it == items.end() ? std::nullopt : std::optional(it->second);
    };
    std::optional<QDateTime> expires;
    // An expire of 0, or one past the year 9999, leaves the expiry unknown; otherwise it is Unix
    // seconds in UTC. Updated is set to now, and resets never comes from headers.
    if (const auto expire = item("expire"); expire && *expire > 0 && *expire <= maxExpireSeconds)
        expires = QDateTime::fromSecsSinceEpoch(*expire, Qt::UTC);
    return Usage(item("upload"), item("download"), item("total"), expires, now, std::nullopt);
}

bool Usage::operator==(const Usage& other) const {
    return upload_ == other.upload_ && download_ == other.download_ && total_ == other.total_ &&
           sameTime(expires_, other.expires_) && sameTime(updated_, other.updated_) &&
           sameTime(resets_, other.resets_);
}

std::string isoTimeText(const QDateTime& time) {
    // Local times get no offset, so parseIsoTime reads them back as local.
    const bool utc = time.timeSpec() == Qt::UTC;
    const QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return text.toStdString() + (utc ? "Z" : "");
}

std::optional<QDateTime> parseIsoTime(const std::string& text) {
    QString s = QString::fromStdString(text).trimmed();
    // Empty or blank text reads as unknown.
    if (s.isEmpty())
        return std::nullopt;
    // Accept a space between date and time, as many services write it.
    if (s.size() > 10 && s[10] == QLatin1Char(' '))
        s[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Times with an offset or zone are converted to UTC, while offset-free times stay local, as
    // isoTimeText wrote them.
    if (parsed.timeSpec() == Qt::OffsetFromUTC || parsed.timeSpec() == Qt::TimeZone)
        parsed = parsed.toUTC();
    return parsed;
}

} // namespace lumivane
