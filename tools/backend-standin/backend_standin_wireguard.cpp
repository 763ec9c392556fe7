// The account's WireGuard slots: the list with each slot's ownership, claims, releases and the
// configuration download, and the control call that shapes them.
// The version rules are written at BackendStandIn's WireGuard members in backend_standin.h.
#include "answers.h"
#include "backend_standin.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace lumivane::standin {
namespace {

using answers::error;
using answers::json;
using answers::text;

// Slot routes look like "/wireguard/<slot>/<action>"; the bare "/wireguard" path is the list.
constexpr const char* wireGuardPrefix = "/wireguard/";

// Draws 32 bytes from the system generator and returns them as base64, which is 44 characters.
std::string wireGuardKey() {
    QByteArray bytes(32, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return bytes.toBase64().toStdString();
}

std::string slotConfiguration(const std::string& slot) {
    return "[Interface]\nPrivateKey = " + wireGuardKey() + "\nAddress = 10.66.0." +
           std::to_string(std::stoi(slot) % 250 + 2) +
           "/32\n\n[Peer]\nPublicKey = " + wireGuardKey() +
           "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 127.0.0.1:51820\n";
}

} // namespace

// Creates the account if it is missing. try_emplace keeps an existing slot's holder, version and
// configuration. Only a newly added slot gets a configuration, so renaming a slot or changing its
// state leaves its download the same.
void BackendStandIn::setWireGuardSlot(const std::string& email, const std::string& slot,
                                      const std::string& name, const std::string& state) {
    if (!accounts_.count(email))
        addAccount(email);
    auto& slots = accounts_.at(email).wireGuard;
    auto [it, added] = slots.try_emplace(slot);
    it->second.name = name;
    it->second.state = state;
    if (added)
        it->second.configuration = slotConfiguration(slot);
}

// Creates the slot under a default name if it is missing. It then gives the slot to deviceId with
// a fresh version, even when that device already held it. One counter serves every account and
// slot, so each hold yields a different "wg-N".
std::string BackendStandIn::holdWireGuardSlot(const std::string& email, const std::string& slot,
                                              const std::string& deviceId) {
    if (!accounts_.count(email) || !accounts_.at(email).wireGuard.count(slot))
        setWireGuardSlot(email, slot, "Слот " + slot);
    auto& held = accounts_.at(email).wireGuard.at(slot);
    held.holder = deviceId;
    held.version = "wg-" + std::to_string(++wireGuardVersions_);
    return held.version;
}

// A missing account, a missing slot and a free slot all give nullopt.
std::optional<std::string> BackendStandIn::wireGuardHolder(const std::string& email,
                                                           const std::string& slot) const {
    const auto account = accounts_.find(email);
    if (account == accounts_.end())
        return std::nullopt;
    const auto it = account->second.wireGuard.find(slot);
    if (it == account->second.wireGuard.end() || it->second.holder.empty())
        return std::nullopt;
    return it->second.holder;
}

// Like wireGuardHolder: a version is reported only while the slot has a holder.
std::optional<std::string> BackendStandIn::wireGuardVersion(const std::string& email,
                                                            const std::string& slot) const {
    const auto account = accounts_.find(email);
    if (account == accounts_.end())
        return std::nullopt;
    const auto it = account->second.wireGuard.find(slot);
    if (it == account->second.wireGuard.end() || it->second.holder.empty())
        return std::nullopt;
    return it->second.version;
}

// Creates the account if it is missing. Claims check this flag.
void BackendStandIn::setWireGuardAccess(const std::string& email, bool allowed) {
    if (!accounts_.count(email))
        addAccount(email);
    accounts_.at(email).wireGuardAllowed = allowed;
}

// The caller's account must exist, because at() throws otherwise. A slot is "free", "mine" or
// "busy" as seen from the caller. The holder's name is added only for a known device that has a
// name, and the version only for a held slot. Slot ids and the account id go out as numbers
// through std::stoll.
Json BackendStandIn::wireGuardView(const Device& caller) const {
    const Account& account = accounts_.at(caller.email);
    Json profiles = Json::array();
    for (const auto& [id, slot] : account.wireGuard) {
        Json ownership = Json::object();
        if (slot.holder.empty()) {
            ownership["state"] = "free";
        } else {
            ownership["state"] = slot.holder == caller.id ? "mine" : "busy";
            const auto holder = devices_.find(slot.holder);
            if (holder != devices_.end() && holder->second.name)
                ownership["name"] = *holder->second.name;
            ownership["version"] = slot.version;
        }
        Json profile = Json::object();
        profile["id"] = std::stoll(id);
        profile["name"] = slot.name;
        profile["location"] = "Loopback";
        profile["state"] = slot.state;
        profile["ownership"] = ownership;
        profiles.push_back(profile);
    }
    Json answer = Json::object();
    answer["account_id"] = std::stoll(account.id);
    answer["state"] = account.wireGuardAllowed ? "ready" : "access_required";
    answer["profiles"] = profiles;
    return answer;
}

std::optional<ScriptedAnswer> BackendStandIn::wireGuardCall(const ReceivedRequest& request,
                                                            const Device& caller,
                                                            const Json& body) {
    const std::string& path = request.path;
    const std::string& method = request.method;
    if (method == "GET" && path == "/wireguard")
        return json(200, wireGuardView(caller));
    // rfind at position 0 is a starts-with test.
    if (path.rfind(wireGuardPrefix, 0) != 0)
        return std::nullopt;
    const std::string rest = path.substr(std::string(wireGuardPrefix).size());
    const auto slash = rest.find('/');
    // "/wireguard/7" has no action and falls through. "/wireguard/7/claim" splits into slot "7"
    // and action "claim". An action with further slashes matches nothing below.
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string slot = rest.substr(0, slash);
    const std::string action = rest.substr(slash + 1);
    Account& account = accounts_.at(caller.email);
    const auto found = account.wireGuard.find(slot);

    if (method == "GET" && action == "configuration") {
        // The configuration is served for any available slot of the account, whoever holds it.
        if (found == account.wireGuard.end() || found->second.state != "available")
            return error(404, "profile_not_found");
        Json answer = Json::object();
        answer["configuration"] = found->second.configuration;
        return json(200, answer);
    }
    if (method == "POST" && action == "claim") {
        if (found == account.wireGuard.end())
            return error(404, "profile_not_found");
        // Checked in this order: unknown slot 404, no access 403, already the caller's 200, not
        // available 409, held by another device 409, caller holds another slot 409.
        if (!account.wireGuardAllowed)
            return error(403, "wireguard_access_required");
        WireGuardSlot& wanted = found->second;
        // Claiming again is idempotent and returns the same version. Because this comes before the
        // state check, a holder still sees "mine" after the slot turns "preparing".
        if (wanted.holder == caller.id) {
            Json answer = Json::object();
            answer["ownership"] = Json{{"state", "mine"}, {"version", wanted.version}};
            return json(200, answer);
        }
        if (wanted.state != "available")
            return error(409, "temporarily_unavailable");
        if (!wanted.holder.empty()) {
            Json refusal = Json::object();
            refusal["error"] = "wireguard_device_busy";
            const auto holder = devices_.find(wanted.holder);
            if (holder != devices_.end() && holder->second.name)
                refusal["device_name"] = *holder->second.name;
            return json(409, refusal);
        }
        // A device may hold only one slot per account.
        for (const auto& [id, other] : account.wireGuard)
            if (other.holder == caller.id)
                return error(409, "wireguard_other_slot_owned");
        wanted.holder = caller.id;
        // A new version on each claim lets a later release tell this binding apart from an older
        // one.
        wanted.version = "wg-" + std::to_string(++wireGuardVersions_);
        note("wireguard slot " + slot + " claimed by device " + caller.id + " as " +
             wanted.version);
        Json answer = Json::object();
        answer["ownership"] = Json{{"state", "mine"}, {"version", wanted.version}};
        return json(200, answer);
    }
    if (method == "POST" && action == "release") {
        if (found == account.wireGuard.end())
            return error(404, "profile_not_found");
        const auto version = body.find("version");
        // The version must be sent even for a free slot.
        if (version == body.end() || !version->is_string())
            return error(400, "invalid_request");
        WireGuardSlot& held = found->second;
        // Release compares versions only; the caller's device id is not checked. A free slot
        // answers "free" anyway, so releasing twice succeeds.
        if (!held.holder.empty()) {
            if (held.version != version->get<std::string>())
                return error(409, "wireguard_binding_changed");
            note("wireguard slot " + slot + " released by device " + caller.id);
            held.holder.clear();
            held.version.clear();
        }
        Json answer = Json::object();
        answer["ownership"] = Json{{"state", "free"}};
        return json(200, answer);
    }
    return std::nullopt;
}

std::optional<ScriptedAnswer> BackendStandIn::wireGuardControl(const std::string& method,
                                                               const std::string& path,
                                                               const Json& body) {
    if (method != "POST" || path != "/wireguard")
        return std::nullopt;
    // An empty or missing email means the current account.
    const std::string email = text(body, "email").empty() ? currentEmail() : text(body, "email");
    const auto slot = body.find("slot");
    std::string id;
    // The slot may be a string or an unsigned number. dump() of an unsigned number is its decimal
    // digits. Negative or fractional numbers leave id empty and get 400.
    if (slot != body.end() && slot->is_string())
        id = slot->get<std::string>();
    else if (slot != body.end() && slot->is_number_unsigned())
        id = slot->dump();
    // Requiring digits with no leading zero gives each slot one spelling, so "07" is refused and
    // the std::stoll and std::stoi calls get plain decimal text.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id[0] == '0')
        return error(400, "invalid_request");
    const std::string state = text(body, "state").empty() ? "available" : text(body, "state");
    const std::string name = text(body, "name").empty() ? "Слот " + id : text(body, "name");
    setWireGuardSlot(email, id, name, state);
    // A string holder always gets a new version, even if that device already held the slot. Null
    // frees the slot. Any other type is ignored.
    if (const auto holder = body.find("holder"); holder != body.end()) {
        if (holder->is_string()) {
            holdWireGuardSlot(email, id, holder->get<std::string>());
        } else if (holder->is_null()) {
            auto& freed = accounts_.at(email).wireGuard.at(id);
            freed.holder.clear();
            freed.version.clear();
        }
    }
    // Only a boolean changes access.
    if (const auto allowed = body.find("allowed"); allowed != body.end() && allowed->is_boolean())
        setWireGuardAccess(email, allowed->get<bool>());
    note("wireguard slot " + id + " of " + email + " set: " + body.dump());
    const auto& shaped = accounts_.at(email).wireGuard.at(id);
    Json answer = Json::object();
    answer["email"] = email;
    answer["slot"] = id;
    // A free slot reports null for both holder and version.
    answer["holder"] = shaped.holder.empty() ? Json(nullptr) : Json(shaped.holder);
    answer["version"] = shaped.version.empty() ? Json(nullptr) : Json(shaped.version);
    return json(200, answer);
}

} // namespace lumivane::standin
