/*
 * Maps tunnel states to their wire names and back through one table, and reads and writes status
 * report maps. fromJson takes each known member out of a copy of the map when its type fits;
 * everything left, including members of the wrong type, stays in `others`. toJson writes the known
 * fields first and then adds back the members from `others` whose keys are still free, so unknown
 * members survive a round trip. reportOf and disconnectedWithError build reports from a state.
 */
#include "common/vpn_channel.h"

#include "common/extension_contract.h"

#include <array>
#include <utility>

namespace lumivane::vpn_channel {
namespace {

namespace reply = extension_contract::reply;

// Searched in both directions. Other has no entry, so stateName(Other) is empty and any unlisted
// name reads back as Other.
constexpr std::array<std::pair<TunnelState, std::string_view>, 7> names{{
    {TunnelState::Disconnected, extension_contract::state::disconnected},
    {TunnelState::Connecting, extension_contract::state::connecting},
    {TunnelState::Connected, extension_contract::state::connected},
    {TunnelState::Reconnecting, extension_contract::state::reconnecting},
    {TunnelState::Blocked, extension_contract::state::blocked},
    {TunnelState::Disconnecting, extension_contract::state::disconnecting},
    {TunnelState::Unavailable, unavailableStateName},
}};

// Moves the value of `key` out of `rest` when `usable` accepts it.
template <typename Usable> std::optional<Json> take(Json& rest, const char* key, Usable usable) {
    // A missing or rejected member stays in `rest` and so ends up in `others` unchanged.
    const auto it = rest.find(key);
    if (it == rest.end() || !usable(*it))
        return std::nullopt;
    Json value = std::move(*it);
    // Erased so the same member is not written a second time from `others`.
    rest.erase(key);
    return value;
}

bool isText(const Json& value) {
    return value.is_string();
}

bool isNonEmptyText(const Json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

bool isBoolean(const Json& value) {
    return value.is_boolean();
}

} // namespace

std::string_view stateName(TunnelState state) {
    for (const auto& [known, name] : names)
        if (known == state)
            return name;
    // Reached for Other, or for any value the table lacks.
    return {};
}

TunnelState tunnelStateNamed(std::string_view name) {
    for (const auto& [state, known] : names)
        if (known == name)
            return state;
    // The caller keeps the unknown text itself, as fromJson does in otherState.
    return TunnelState::Other;
}

bool wantsConnection(TunnelState state) {
    return state == TunnelState::Connected || state == TunnelState::Connecting ||
           state == TunnelState::Reconnecting || state == TunnelState::Blocked;
}

bool reasonApplies(TunnelState state) {
    return state == TunnelState::Connecting || state == TunnelState::Reconnecting ||
           state == TunnelState::Blocked;
}

StatusReport StatusReport::fromJson(const Json& map) {
    StatusReport report;
    // A non-object gives the default report, with nothing carried in `others`.
    if (!map.is_object())
        return report;
    Json rest = map;
    if (const auto state = take(rest, reply::state, isText)) {
        const std::string& name = state->get_ref<const std::string&>();
        report.state = tunnelStateNamed(name);
        if (report.state == TunnelState::Other)
            report.otherState = name;
    } else {
        // A state of another type is no state at all: the map is written again without it.
        rest.erase(reply::state);
    }
    // An empty reason fails the check and so stays in `others`.
    if (auto reason = take(rest, reply::reason, isNonEmptyText))
        report.reason = reason->get<std::string>();
    if (auto error = take(rest, reply::error, isText))
        report.error = error->get<std::string>();
    if (auto recovering = take(rest, reply::recovering, isBoolean))
        report.recovering = recovering->get<bool>();
    if (auto errorKind = take(rest, reply::errorKind, isText))
        report.errorKind = errorKind->get<std::string>();
    // Holds every unread member, e.g. "error": 5 rejected by isText above.
    report.others = std::move(rest);
    return report;
}

Json StatusReport::toJson() const {
    Json map = Json::object();
    // The state is always written, even when it is empty text.
    map[reply::state] = stateText();
    if (reason)
        map[reply::reason] = *reason;
    if (error)
        map[reply::error] = *error;
    if (recovering)
        map[reply::recovering] = *recovering;
    if (errorKind)
        map[reply::errorKind] = *errorKind;
    // Keys already set by the known fields win: with error set, an "error" held in `others` is
    // dropped.
    if (others.is_object())
        for (const auto& [key, value] : others.items())
            if (!map.contains(key))
                map[key] = value;
    return map;
}

std::string StatusReport::stateText() const {
    return state == TunnelState::Other ? otherState : std::string(stateName(state));
}

bool StatusReport::reportsError() const {
    if (error)
        return true;
    // A null there counts as no error; any other value, of any type, counts as one.
    const auto other = others.find(reply::error);
    return other != others.end() && !other->is_null();
}

StatusReport reportOf(TunnelState state) {
    StatusReport report;
    report.state = state;
    return report;
}

StatusReport disconnectedWithError(std::optional<std::string> error) {
    StatusReport report = reportOf(TunnelState::Disconnected);
    if (error)
        report.error = std::move(error);
    else
        report.others[reply::error] = nullptr;
    return report;
}

} // namespace lumivane::vpn_channel
