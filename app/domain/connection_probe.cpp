#include "connection_probe.h"

#include "usage.h" // parseIsoTime

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace lumivane {
namespace {

// How far a check may lie from now and still be trusted: checks run every few minutes, and a
// little lead allows for the service's clock running ahead of ours.
constexpr std::int64_t probeMaxAgeMs = 2'100'000;
constexpr std::int64_t probeMaxLeadMs = 60'000;

constexpr const char* noFreshProbe = "Свежего достоверного замера выбранного сервера пока нет.";

const Json* probeField(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

ConnectionProbe probeFromEntry(const Json& entry, const QDateTime& now) {
    const Json* checkedAt = probeField(entry, "checked_at");
    std::optional<QDateTime> time;
    if (checkedAt && checkedAt->is_string())
        time = parseIsoTime(checkedAt->get<std::string>());
    const bool fresh =
        time && time->msecsTo(now) <= probeMaxAgeMs && now.msecsTo(*time) <= probeMaxLeadMs;
    if (!fresh)
        return ConnectionProbe{"unknown", std::nullopt};

    const Json* status = probeField(entry, "status");
    const std::string said = status && status->is_string() ? status->get<std::string>() : "";
    if (said == "ok" || said == "degraded" || said == "probe_failed")
        return ConnectionProbe{said, time};
    return ConnectionProbe{"unknown", time};
}

} // namespace

std::string ConnectionProbe::message() const {
    if (!probeTime)
        return noFreshProbe;
    const std::string at = probeTime->toLocalTime().toString(QStringLiteral("HH:mm")).toStdString();
    if (status == "ok")
        return "Независимая проверка выбранного сервера прошла в " + at +
               ". Это не исключает ограничения вашей сети.";
    if (status == "degraded")
        return "Независимая проверка в " + at +
               " показала низкую скорость выбранного сервера. Попробуйте другой доступный сервер.";
    if (status == "probe_failed")
        return "Независимая проверка выбранного сервера в " + at +
               " не прошла. Это не связано с остатком трафика. Попробуйте другой доступный "
               "сервер.";
    return noFreshProbe;
}

ConnectionProbes connectionProbes(const Json& me, const QDateTime& now) {
    ConnectionProbes probes;
    if (!me.is_object())
        return probes;
    const Json* servers = probeField(me, "servers");
    const Json* diagnostics = probeField(me, "connection_diagnostics");
    if (!servers || !servers->is_array() || !diagnostics || !diagnostics->is_array())
        return probes;

    // One pass over the checks, by server id (its JSON text, so 3 and "3" stay apart): the
    // answer comes from outside, and a server-by-check search would grow with their product.
    std::map<std::string, std::pair<const Json*, int>> checksById;
    for (const Json& entry : *diagnostics) {
        if (!entry.is_object())
            continue;
        if (const Json* serverId = probeField(entry, "server_id")) {
            auto& found = checksById[serverId->dump()];
            found.first = &entry;
            ++found.second;
        }
    }
    for (const Json& server : *servers) {
        if (!server.is_object())
            continue;
        const Json* id = probeField(server, "id");
        const Json* uri = probeField(server, "uri");
        // A server without an id cannot be told apart from entries that name none.
        if (!id || id->is_null() || !uri || !uri->is_string())
            continue;
        const auto found = checksById.find(id->dump());
        // Two checks of one server that may disagree: trust neither.
        if (found == checksById.end() || found->second.second != 1)
            continue;
        probes.insert_or_assign(uri->get<std::string>(), probeFromEntry(*found->second.first, now));
    }
    return probes;
}

} // namespace lumivane
