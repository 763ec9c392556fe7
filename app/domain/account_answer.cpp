/*
 * Turns the service's "/me" JSON into the account subscription and email. The outline is strict: a
 * top-level object with an "access" object and a "servers" array of objects each holding text
 * "uri" and "name". Any break in it throws the same user-facing FormatError. Values inside
 * "access" are read leniently, and a missing key or a wrong type becomes unknown. The helpers each
 * look up one key and return nothing rather than throwing.
 */
#include "domain/account_answer.h"

#include "common/errors.h"
#include "domain/usage.h"

#include <cmath>
#include <limits>

namespace lumivane {
namespace {

constexpr const char* unusableAnswer = "Не удалось получить ответ Lumivane. Повторите попытку.";

// A byte count: a number truncated to an integer; anything else, or a number out of range, is
// unknown.
std::optional<std::int64_t> byteCount(const Json& access, const char* key) {
    const auto it = access.find(key);
    if (it == access.end() || !it->is_number())
        return std::nullopt;
    // Integer JSON values are taken as they are; the unsigned branch rejects values past the
    // signed maximum.
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    // Example: 1536.9 truncates to 1536 and -0.5 to 0, while NaN, infinities and values at or past
    // 2^63 give unknown.
    const double value = std::trunc(it->get<double>());
    // The largest double below 2^63; anything above does not fit.
    if (!std::isfinite(value) || value < -9.2233720368547748e18 || value >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<QDateTime> date(const Json& access, const char* key) {
    const auto it = access.find(key);
    if (it == access.end() || !it->is_string())
        return std::nullopt;
    // A text that does not parse as an ISO time is unknown as well.
    return parseIsoTime(it->get<std::string>());
}

std::optional<std::string> text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

AccountAnswer readAccountAnswer(const Json& me) {
    if (!me.is_object())
        throw FormatError(unusableAnswer);
    const auto access = me.find("access");
    const auto servers = me.find("servers");
    if (access == me.end() || !access->is_object() || servers == me.end() || !servers->is_array())
        throw FormatError(unusableAnswer);

    std::vector<Node> nodes;
    nodes.reserve(servers->size());
    // One bad entry rejects the whole answer rather than dropping that server; a non-object entry
    // counts as bad.
    for (const Json& server : *servers) {
        const auto uri = server.is_object() ? text(server, "uri") : std::nullopt;
        const auto name = server.is_object() ? text(server, "name") : std::nullopt;
        if (!uri || !name)
            throw FormatError(unusableAnswer);
        nodes.emplace_back(*uri, *name);
    }

    Usage usage(byteCount(*access, "upload_bytes"), byteCount(*access, "download_bytes"),
                byteCount(*access, "total_bytes"), date(*access, "expires_at"),
                date(*access, "updated_at"), date(*access, "traffic_reset_at"));
    // Capabilities that are missing or not an object become an empty object, so later capability
    // lookups find nothing instead of failing. A missing email does not reject the answer.
    const auto capabilities = access->find("capabilities");
    return AccountAnswer{Subscription("lumivane", "Lumivane", std::nullopt, true, std::move(nodes),
                                      std::move(usage), text(*access, "state"),
                                      capabilities != access->end() && capabilities->is_object()
                                          ? *capabilities
                                          : Json::object()),
                         text(me, "email")};
}

} // namespace lumivane
