#pragma once

#include "common/json.h"

#include <QDateTime>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lumivane {

// Response headers by lower-case name.
using ResponseHeaders = std::map<std::string, std::string>;

// Traffic counters and dates of a subscription. Every field may be unknown.
class Usage {
public:
    Usage() = default;
    Usage(std::optional<std::int64_t> upload, std::optional<std::int64_t> download,
          std::optional<std::int64_t> total, std::optional<QDateTime> expires = {},
          std::optional<QDateTime> updated = {}, std::optional<QDateTime> resets = {});

    const std::optional<std::int64_t>& upload() const { return upload_; }
    const std::optional<std::int64_t>& download() const { return download_; }
    // Traffic allowance in bytes; unknown or 0 means unlimited.
    const std::optional<std::int64_t>& total() const { return total_; }
    const std::optional<QDateTime>& expires() const { return expires_; }
    const std::optional<QDateTime>& updated() const { return updated_; }
    const std::optional<QDateTime>& resets() const { return resets_; }

    // Upload and download together; nothing when neither is known. Counters come from outside,
    // so a sum past the 64-bit range stops at its end instead of wrapping.
    std::optional<std::int64_t> used() const;
    // The allowance is used up. Without any counter nothing is known to be used.
    bool exhausted() const;
    // The paid period has ended; an expiry equal to `now` counts as ended.
    bool expiredAt(const QDateTime& now) const;
    // The figures are older than 24 hours, or were never obtained.
    bool staleAt(const QDateTime& now) const;

    Json toJson() const;
    // Throws FormatError when a field has the wrong type.
    static Usage fromJson(const Json& json);
    // The figures a subscription server sends in "subscription-userinfo" ("upload=…; download=…;
    // total=…; expire=…"), obtained `now`. Items that do not read are left out.
    static Usage fromHeaders(const ResponseHeaders& headers, const QDateTime& now);

    bool operator==(const Usage& other) const;

private:
    std::optional<std::int64_t> upload_;
    std::optional<std::int64_t> download_;
    std::optional<std::int64_t> total_;
    std::optional<QDateTime> expires_;
    std::optional<QDateTime> updated_;
    std::optional<QDateTime> resets_;
};

// ISO 8601 text with milliseconds: UTC times end in "Z", local times carry no offset.
std::string isoTimeText(const QDateTime& time);
// Lenient ISO 8601 reading; a time with an offset becomes UTC, one without stays local.
std::optional<QDateTime> parseIsoTime(const std::string& text);

} // namespace lumivane
