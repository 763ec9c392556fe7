// The runtime's slot bookkeeping: the binding and claim records with their ordered writes, the
// background claim and release workers, releases the user chose, and the wait before sign-out.
#include "services/wireguard_runtime.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/service_endpoints.h"
#include "services/store_keys.h"
#include "services/user_error.h"
#include "services/wireguard_records.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace lumivane {
namespace {

using namespace wireguard_records;

// Message of the errors thrown while a slot release cannot finish yet; the release worker logs
// them and leaves the binding pending for a later run.
constexpr const char* slotReleasePending = "WireGuard отключён, освобождение слота ожидается";
// Messages runRelease throws, in turn for: a newer user action came first, no session, a foreign
// account tunnel still running, and a slot that is not a plain decimal.
constexpr const char* releaseCancelled = "Подключение отменено.";
constexpr const char* releaseSignIn = "Войдите в аккаунт.";
constexpr const char* stopBeforeRelease = "Отключите WireGuard перед очисткой старой привязки.";
constexpr const char* refreshProfiles = "Обновите список конфигов и повторите действие.";
// Profile id of an account slot is this prefix plus the slot, so slot "7" is "account:7"; claims
// act only while activeProfileId_ equals that text.
constexpr const char* slotProfilePrefix = "account:";
// Bindings of other accounts kept at most; the oldest goes first.
constexpr std::size_t parkedLimit = 8;

// Claim refusals that end the tunnel and reach the page.
constexpr std::array<const char*, 5> claimRefusals = {
    "wireguard_device_busy", "wireguard_other_slot_owned", "wireguard_access_required",
    "profile_not_found", "wireguard_installation_required"};

// Status 0 puts this error among the retryable ones of releaseRetryable.
ApiError stillPending() {
    return ApiError(slotReleasePending, 0);
}

// Same message with the code "wireguard_release_pending", which ensureReleased and runRelease
// throw so callers can tell a pending release from other failures.
ApiError stillPendingCoded() {
    return ApiError(slotReleasePending, 0, std::string("wireguard_release_pending"));
}

// Yields a null Json for a non-object or a missing key, so lookups on a damaged record never
// throw.
Json memberOf(const Json& object, const char* key) {
    if (!object.is_object())
        return Json();
    const auto it = object.find(key);
    return it == object.end() ? Json() : *it;
}

// A missing or damaged "releases" member counts as an empty list, so such a binding drains to
// nothing instead of failing.
Json releasesOf(const Json& binding) {
    const Json list = memberOf(binding, "releases");
    return list.is_array() ? list : Json::array();
}

// Without a session there is no device, and every owner comparison against it fails.
std::optional<std::string> deviceOf(const CredentialsRecord& session) {
    return session ? textField(*session, "device_id") : std::nullopt;
}

// A refusal of a release that may pass: the network, the service itself, the sign-in, or a
// request the service asked to have repeated later. Any other refusal says the slot is no
// longer held under this version (gone, moved on, never ours), so retrying can never succeed.
bool releaseRetryable(const ApiError& e) {
    // Example: a 503 or a 401 is rethrown by _drain and the entry stays for the next run; a 404 or
    // 409 is logged and the entry is dropped.
    return e.status == 0 || e.status == 401 || e.status == 408 || e.status == 429 ||
           e.status >= 500;
}

// An absent value removes the key, so a cleared record leaves no old text behind in the store.
QCoro::Task<void> writeOrRemove(platform::SecureStore* storage, QString key,
                                std::optional<QString> value) {
    if (value) {
        auto writing = storage->write(key, *value);
        co_await std::move(writing);
    } else {
        auto removing = storage->remove(key);
        co_await std::move(removing);
    }
}

// One write appended to `chain`; `after` runs when it has landed or failed, then `done` tells.
QCoro::Task<void> chainedWrite(SerialChain* chain, platform::SecureStore* storage, QString key,
                               std::optional<QString> value, std::function<void()> after,
                               Completer<> done) {
    // The failure is held rather than rethrown, so `after` still runs and `done` always settles,
    // either completed or failed.
    std::exception_ptr failure;
    try {
        auto step =
            chain->run([storage, key, value] { return writeOrRemove(storage, key, value); });
        co_await std::move(step);
    } catch (...) {
        logSwallowed(logStore(), "writing a WireGuard record", std::current_exception());
        failure = std::current_exception();
    }
    // Runs on failure too; for the binding it recomputes releasePending from the in-memory record.
    if (after)
        after();
    if (failure)
        done.fail(failure);
    else
        done.complete();
}

// Wraps a synchronous step as a task so it can pass through the transition queue and run between
// transitions, never inside one.
QCoro::Task<void> runStep(std::function<void()> step) {
    step();
    co_return;
}

// Returned when there is nothing to wait for, so callers can await uniformly.
Completer<> completedTask() {
    Completer<> done;
    done.complete();
    return done;
}

} // namespace

// Serialises binding_ as it is now: later edits reach the store only through another save, and a
// null binding removes the key.
Completer<> WireGuardRuntime::_saveBinding() {
    std::optional<QString> text;
    if (binding_)
        text = QString::fromStdString(binding_->dump());
    // The write may land after the runtime is gone; the guarded pointer keeps `after` from
    // touching it then.
    QPointer<WireGuardRuntime> self(this);
    std::function<void()> after = [self] {
        if (self)
            self->setReleasePending(self->_pendingRelease());
    };
    Completer<> done;
    chainedWrite(&bindingWrites_, &storage_, store_keys::wireguardBindings, std::move(text),
                 std::move(after), done);
    return done;
}

Completer<> WireGuardRuntime::_saveClaim() {
    std::optional<QString> text;
    if (pendingClaim_)
        text = QString::fromStdString(pendingClaim_->dump());
    Completer<> done;
    // Chained like the binding: a slow write can never land after a later removal and bring a
    // dropped claim back.
    chainedWrite(&claimWrites_, &storage_, store_keys::wireguardPendingClaim, std::move(text), {},
                 done);
    return done;
}

// An empty list removes the key instead of storing an empty array.
Completer<> WireGuardRuntime::saveParked(const std::vector<Json>& list) {
    std::optional<QString> text;
    if (!list.empty())
        text = QString::fromStdString(Json(list).dump());
    Completer<> done;
    chainedWrite(&parkedWrites_, &storage_, store_keys::wireguardParkedBindings, std::move(text),
                 {}, done);
    return done;
}

Completer<> WireGuardRuntime::saveOrigin(std::optional<QString> value) {
    Completer<> done;
    chainedWrite(&originWrites_, &storage_, store_keys::wireguardOrigin, std::move(value), {},
                 done);
    return done;
}

// True only for a binding marked "pending"; a binding placed by a claim starts with pending false.
bool WireGuardRuntime::_pendingRelease() const {
    return binding_ && flag(*binding_, "pending");
}

// Due only with no binding, some parked bindings, a known client and a device not yet compared;
// after adoptParked records the device, it stays false until park resets the mark or another
// device signs in.
bool WireGuardRuntime::adoptionDue() const {
    if (binding_ || parked_.empty() || !lastApi_)
        return false;
    const auto device = deviceOf(lastApi_->session());
    return device && parkedCheckedFor_ != device;
}

void WireGuardRuntime::_queueRelease(ClientApi* api) {
    // Only an account tunnel with no binding gets a synthesised one: owner this device and
    // "discover" set, so _drain lists the slots and releases those the service reports as mine.
    if (!binding_ && accountOrigin_ && api) {
        if (const auto device = deviceOf(api->session())) {
            // Nothing is known but that an account tunnel ran: release whatever this device holds.
            binding_ = std::make_shared<Json>(Json::object());
            (*binding_)["owner"] = *device;
            (*binding_)["discover"] = true;
        }
    }
    // Without a session that synthesised record cannot be made, and nothing is queued.
    if (!binding_)
        return;
    (*binding_)["pending"] = true;
    // The save's completion callback turns releasePending on once the write ends.
    _saveBinding();
}

Completer<> WireGuardRuntime::_releaseInBackground() {
    // A running claim worker holds the release back; when it ends, runClaimWorker calls this
    // again.
    if ((!_pendingRelease() && !adoptionDue()) || claimTask_)
        return completedTask();
    // A second caller shares the running worker instead of starting another.
    if (releaseTask_)
        return *releaseTask_;
    Completer<> task;
    releaseTask_ = task;
    // Not awaited: the worker runs up to its first await and then continues on its own.
    runReleaseWorker(task);
    return task;
}

QCoro::Task<void> WireGuardRuntime::runReleaseWorker(Completer<> task) {
    QPointer<WireGuardRuntime> self(this);
    try {
        auto draining = _drain(lastApi_);
        co_await std::move(draining);
    } catch (...) {
        logSwallowed(logApi(), "releasing a WireGuard slot", std::current_exception());
    }
    // Only the worker still registered clears the slot; once no release is pending it hands over
    // to the claim worker, so the two alternate and never run together.
    if (self && releaseTask_ && releaseTask_->sameAs(task)) {
        releaseTask_.reset();
        if (!_pendingRelease())
            _claimInBackground();
    }
    // Completes even after a failure, so waiters resume and judge the outcome by _pendingRelease.
    task.complete();
}

QCoro::Task<void> WireGuardRuntime::_drain(ClientApi* api) {
    QPointer<WireGuardRuntime> self(this);
    // The record is held by identity: every check below compares binding_ with this pointer, and a
    // replacement ends the run.
    Record b = binding_;
    if (!b) {
        if (!adoptionDue())
            co_return;
        auto adopting = adoptParked(api);
        const bool adopted = co_await std::move(adopting);
        if (!self || !adopted)
            co_return;
        b = binding_;
    }
    // Nothing to do unless the record asks for a release.
    if (!b || !flag(*b, "pending"))
        co_return;
    if (!api || !api->session())
        throw stillPending();
    const CredentialsRecord session = api->session();
    const auto device = deviceOf(session);
    // Work goes on only while the runtime exists, the same record is current and the session is
    // still the same device's.
    const auto current = [&] {
        return self && binding_ == b && api->isCurrentDeviceSession(session);
    };

    auto identifying = api->installationId();
    const std::string installation = co_await std::move(identifying);
    if (!current())
        throw stillPending();

    // A binding made under an earlier session of this installation, or a record with no owner.
    if (textField(*b, "owner") != device) {
        // Made under an earlier session of this installation: it is this account's to release
        // only when the service says the account is the same.
        const auto account = textField(*b, "account");
        // Without a known account, or made by another installation, the binding cannot be matched
        // to this account and is moved out of the way.
        if (!account || textField(*b, "installation") != installation) {
            auto parking = park(b);
            co_await std::move(parking);
            co_return;
        }
        // Asks the service who is signed in, to compare the account with the one recorded in the
        // binding.
        auto asking = api->request(endpoints::me, "GET", std::nullopt, true);
        const Json me = co_await std::move(asking);
        if (!current())
            throw stillPending();
        if (idText(me, "id") != account) {
            auto parking = park(b);
            co_await std::move(parking);
            co_return;
        }
        (*b)["owner"] = *device;
        Completer<> saved = _saveBinding();
        co_await saved;
        if (!current())
            throw stillPending();
    }

    // Discovery: fills the release list from what the service reports as held by this device.
    if (flag(*b, "discover")) {
        auto listing = api->request(endpoints::wireguardSlots, "GET", std::nullopt, true);
        const Json list = co_await std::move(listing);
        if (!current())
            throw stillPending();
        const auto accountId = idText(list, "account_id");
        (*b)["account"] = accountId ? Json(*accountId) : Json(nullptr);
        (*b)["installation"] = installation;
        Json releases = releasesOf(*b);
        // When set, only that one slot is taken from the list.
        const auto only = textField(*b, "discover_slot");
        const Json profiles = memberOf(list, "profiles");
        if (profiles.is_array()) {
            for (const Json& profile : profiles) {
                const Json ownership = memberOf(profile, "ownership");
                // Only slots whose ownership state is "mine" are added, each with the ownership
                // version the service gave.
                if (textField(ownership, "state") != std::optional<std::string>("mine"))
                    continue;
                const auto slot = idText(profile, "id");
                // An identifier that is not a plain decimal never goes into a request path.
                if (!slot || !isCanonicalSlot(*slot) || (only && *only != *slot))
                    continue;
                Json entry = Json::object();
                entry["slot"] = *slot;
                entry["version"] = memberOf(ownership, "version");
                releases.push_back(entry);
            }
        }
        (*b)["releases"] = releases;
        (*b)["discover"] = false;
        Completer<> saved = _saveBinding();
        co_await saved;
        if (!current())
            throw stillPending();
    }

    // Releases the first entry, removes it and stores the rest before the next, so a restart
    // resumes with what is left.
    for (;;) {
        if (!self || binding_ != b)
            co_return; // replaced meanwhile: the new record is someone else's work
        if (!api->isCurrentDeviceSession(session))
            throw stillPending();
        const Json releases = releasesOf(*b);
        if (releases.empty())
            break;
        const Json entry = releases.front();
        const auto slot = idText(entry, "slot");
        const Json version = memberOf(entry, "version");
        // An entry without a plain decimal slot sends no request but is still removed below.
        if (slot && isCanonicalSlot(*slot)) {
            bool held = false;
            try {
                Json body = Json::object();
                body["version"] = version;
                const std::string path = endpoints::wireguardRelease(*slot);
                auto releasing = api->request(path, "POST", body, true);
                const Json reply = co_await std::move(releasing);
                // The service still reports the slot as mine after the release: the entry stays
                // and the run ends as pending.
                held = textField(memberOf(reply, "ownership"), "state") ==
                       std::optional<std::string>("mine");
            } catch (const ApiError& e) {
                // Retryable refusals leave the entry for the next run; any other means the slot is
                // no longer held under this version, so the entry goes.
                if (releaseRetryable(e))
                    throw;
                logSwallowed(logApi(), "releasing a slot no longer held", std::current_exception());
            }
            if (held)
                throw stillPending();
        }
        if (!self || binding_ != b)
            co_return;
        if (!api->isCurrentDeviceSession(session))
            throw stillPending();
        // An entry that cannot be sent is dropped with the same rule as one released.
        Json kept = Json::array();
        // Drops every entry with the same slot and version, duplicates included. Example: with
        // [{slot "3", version 5}, {slot "3", version 6}], releasing version 5 keeps only version
        // 6.
        for (const Json& item : releasesOf(*b)) {
            const bool same =
                slot ? idText(item, "slot") == slot && memberOf(item, "version") == version
                     : item == entry;
            if (!same)
                kept.push_back(item);
        }
        (*b)["releases"] = kept;
        Completer<> saved = _saveBinding();
        co_await saved;
    }

    if (!self || binding_ != b)
        co_return;
    {
        // Tells the host to drop its binding once nothing is left to release, so it does not
        // release the slots again itself.
        auto clearing = _nativeBinding(std::nullopt);
        co_await std::move(clearing);
    }
    if (!self || binding_ != b)
        co_return;
    // Entries or discovery added during the awaits are drained in a nested run rather than lost.
    if (!releasesOf(*b).empty() || flag(*b, "discover")) {
        // Queued again while this one ran.
        auto again = _drain(api);
        co_await std::move(again);
        co_return;
    }
    // Finished: the record is removed and the save clears releasePending.
    binding_.reset();
    Completer<> saved = _saveBinding();
    co_await saved;
}

// Parks a copy of the record's content; beyond eight entries the oldest is erased, so a ninth push
// drops the front one.
QCoro::Task<void> WireGuardRuntime::park(Record b) {
    QPointer<WireGuardRuntime> self(this);
    std::vector<Json> list = parked_;
    list.push_back(*b);
    if (list.size() > parkedLimit)
        list.erase(list.begin());
    // The list is written before memory is updated, so the stored list and parked_ agree once both
    // steps have run.
    Completer<> saved = saveParked(list);
    co_await saved;
    if (!self)
        co_return;
    parked_ = std::move(list);
    // A new parked entry may belong to the signed-in account, so the next adoptionDue compares
    // again.
    parkedCheckedFor_.reset();
    // The binding is cleared only if it is still the parked record; a newer one stays.
    if (binding_ != b)
        co_return;
    // Out of the current account's way; it waits until its own account signs in here again.
    binding_.reset();
    Completer<> cleared = _saveBinding();
    co_await cleared;
}

QCoro::Task<bool> WireGuardRuntime::adoptParked(ClientApi* api) {
    QPointer<WireGuardRuntime> self(this);
    // Without a session nothing can be matched.
    if (!api || !api->session())
        co_return false;
    const CredentialsRecord session = api->session();
    const auto device = deviceOf(session);
    auto identifying = api->installationId();
    const std::string installation = co_await std::move(identifying);
    if (!self || !api->isCurrentDeviceSession(session))
        co_return false;
    auto asking = api->request(endpoints::me, "GET", std::nullopt, true);
    const Json me = co_await std::move(asking);
    if (!self || !api->isCurrentDeviceSession(session) || binding_)
        co_return false;
    // Set before matching, so a miss is not asked again for the same device.
    parkedCheckedFor_ = device;
    const auto account = idText(me, "id");
    // A match needs both the same account and the same installation; with no account id from the
    // service nothing matches.
    const auto match = std::find_if(parked_.begin(), parked_.end(), [&](const Json& entry) {
        return account && textField(entry, "account") == account &&
               textField(entry, "installation") == installation;
    });
    if (match == parked_.end())
        co_return false;

    // The adopted copy becomes the binding, owned by this device and marked for release.
    auto adopted = std::make_shared<Json>(*match);
    (*adopted)["owner"] = *device;
    (*adopted)["pending"] = true;
    std::vector<Json> rest = parked_;
    rest.erase(rest.begin() + (match - parked_.begin()));
    binding_ = adopted;
    // The binding is stored before the entry leaves the parked list, so an interruption leaves it
    // in both records rather than in neither.
    Completer<> saved = _saveBinding();
    co_await saved;
    if (!self)
        co_return false;
    parked_ = rest;
    Completer<> savedRest = saveParked(rest);
    co_await savedRest;
    // True only if the adopted record is still current after both writes.
    co_return self&& binding_ == adopted;
}

void WireGuardRuntime::_claimInBackground() {
    // No claim runs while a transition is queued or a release is pending; those paths call this
    // again when they end.
    if (!pendingClaim_ || !lastApi_ || claimTask_ || busy() || _pendingRelease())
        return;
    const CredentialsRecord session = lastApi_->session();
    const auto device = deviceOf(session);
    const auto slot = textField(*pendingClaim_, "slot");
    // Claims only a record made by this device, and only while that slot's profile is the running
    // one.
    if (!device || textField(*pendingClaim_, "owner") != device || !slot ||
        activeProfileId_ != slotProfilePrefix + *slot)
        return;
    Completer<> task;
    claimTask_ = task;
    // Not awaited; runClaimWorker clears claimTask_ when it ends.
    runClaimWorker(task, pendingClaim_, lastApi_, session);
}

QCoro::Task<void> WireGuardRuntime::runClaimWorker(Completer<> task, Record claim, ClientApi* api,
                                                   CredentialsRecord session) {
    QPointer<WireGuardRuntime> self(this);
    try {
        auto claiming = _sendClaim(claim, api, session);
        co_await std::move(claiming);
    } catch (...) {
        logSwallowed(logApi(), "claiming a WireGuard slot", std::current_exception());
    }
    // Only the registered worker clears the slot and hands over to the release worker, which may
    // now run what the claim left.
    if (self && claimTask_ && claimTask_->sameAs(task)) {
        claimTask_.reset();
        _releaseInBackground();
    }
    task.complete();
}

// A claim is wanted only while no user action has followed, the record is still the pending one,
// the session is the same device's and the slot's profile is running.
bool WireGuardRuntime::claimWanted(const Record& claim, std::int64_t epoch, ClientApi* api,
                                   const CredentialsRecord& session) const {
    const auto slot = textField(*claim, "slot");
    return actionEpoch_ == epoch && pendingClaim_ == claim &&
           api->isCurrentDeviceSession(session) && slot &&
           activeProfileId_ == slotProfilePrefix + *slot;
}

QCoro::Task<void> WireGuardRuntime::_sendClaim(Record claim, ClientApi* api,
                                               CredentialsRecord session) {
    QPointer<WireGuardRuntime> self(this);
    // Any user action raises actionEpoch_, and from then on claimWanted refuses this claim.
    const std::int64_t epoch = actionEpoch_;
    const std::string slot = textField(*claim, "slot").value_or(std::string());
    if (!isCanonicalSlot(slot))
        co_return; // a slot that is not a plain decimal is never put into a request path
    const auto wanted = [&] { return self && claimWanted(claim, epoch, api, session); };

    std::optional<std::string> refusal;
    try {
        auto identifying = api->installationId();
        const std::string installation = co_await std::move(identifying);
        if (!wanted())
            co_return;
        auto listing = api->request(endpoints::wireguardSlots, "GET", std::nullopt, true);
        const Json list = co_await std::move(listing);

        std::optional<Completer<>> marked;
        // Runs inside the transition queue: marks the record as possibly sent, with account and
        // installation, and starts its save.
        std::function<void()> mark = [&] {
            if (!wanted())
                return;
            const auto accountId = idText(list, "account_id");
            (*claim)["account"] = accountId ? Json(*accountId) : Json(nullptr);
            (*claim)["installation"] = installation;
            (*claim)["sent"] = true;
            marked = _saveClaim();
        };
        {
            Action step = [mark] { return runStep(mark); };
            auto marking = transition(std::move(step));
            co_await std::move(marking);
        }
        // The claim stopped being wanted while the step waited in the queue.
        if (!marked)
            co_return;
        // Outside the queue: a slow keyring holds only this worker. The claim is sent only once
        // the record says it may have been.
        co_await *marked;
        if (!wanted())
            co_return;

        const std::string path = endpoints::wireguardClaim(slot);
        auto claiming = api->request(path, "POST", std::nullopt, true);
        const Json reply = co_await std::move(claiming);
        const Json ownership = memberOf(reply, "ownership");
        const auto version = textField(ownership, "version");
        // An answer without ownership "mine" and a version ends the run with the claim record left
        // pending.
        if (textField(ownership, "state") != std::optional<std::string>("mine") || !version)
            co_return;

        Record placed;
        std::optional<Completer<>> bound;
        // The binding takes owner, account and installation from the claim, one release entry for
        // this slot and version, and pending false.
        std::function<void()> bind = [&] {
            if (!wanted())
                return;
            auto made = std::make_shared<Json>(Json::object());
            for (const char* key : {"owner", "account", "installation"})
                if (const auto it = claim->find(key); it != claim->end())
                    (*made)[key] = *it;
            (*made)["pending"] = false;
            Json entry = Json::object();
            entry["slot"] = slot;
            entry["version"] = *version;
            (*made)["releases"] = Json::array({entry});
            binding_ = made;
            placed = made;
            bound = _saveBinding();
        };
        {
            Action step = [bind] { return runStep(bind); };
            auto binding = transition(std::move(step));
            co_await std::move(binding);
        }
        if (!bound)
            co_return;
        // The claim record goes only once the binding that replaces it is stored: with a locked
        // keyring the claim stays, and the slot is claimed again rather than forgotten.
        co_await *bound;
        if (!self)
            co_return;
        // The host receives slot, version, access token and device id, so it can release the slot
        // itself when it stops the tunnel.
        Json native = Json::object();
        native["slot"] = slot;
        native["version"] = *version;
        native["token"] = textField(*session, "access_token").value_or(std::string());
        native["owner"] = textField(*session, "device_id").value_or(std::string());
        // Settling also runs in the queue, after any transition that was already waiting.
        Action settle = [this, claim, placed, native] {
            return settleClaim(claim, placed, native);
        };
        auto settling = transition(std::move(settle));
        co_await std::move(settling);
        co_return;
    } catch (const ApiError& e) {
        // Only the listed refusal codes end the tunnel; other errors are rethrown, logged by
        // runClaimWorker, and the claim record stays.
        const bool known =
            e.error && std::any_of(claimRefusals.begin(), claimRefusals.end(),
                                   [&](const char* code) { return *e.error == code; });
        if (!known || !wanted())
            throw;
        refusal = userError(std::current_exception());
    }
    // The refusal has been turned into the page message before the drop is queued.
    Action drop = [this, claim, epoch, api, session, refusal] {
        return dropClaim(claim, epoch, api, session, *refusal);
    };
    auto dropping = transition(std::move(drop));
    co_await std::move(dropping);
}

QCoro::Task<void> WireGuardRuntime::settleClaim(Record claim, Record placed, Json native) {
    QPointer<WireGuardRuntime> self(this);
    // The claim record is removed only if it is still the one this worker sent.
    if (pendingClaim_ == claim) {
        pendingClaim_.reset();
        _saveClaim();
    }
    // If a stop meanwhile replaced the binding or marked it pending, the host is not handed a slot
    // that is being released.
    if (binding_ != placed || flag(*placed, "pending"))
        co_return; // stopped meanwhile: the slot is on its way out
    auto sending = _nativeBinding(native);
    co_await std::move(sending);
}

QCoro::Task<void> WireGuardRuntime::dropClaim(Record claim, std::int64_t epoch, ClientApi* api,
                                              CredentialsRecord session, std::string message) {
    QPointer<WireGuardRuntime> self(this);
    // Checked again, since the drop waited in the queue behind other transitions.
    if (!claimWanted(claim, epoch, api, session))
        co_return;
    // Refused: the slot was never ours, so the tunnel goes down without a release.
    (*claim)["sent"] = false;
    // Stopping here queues no release for a slot that was refused.
    auto stopping = _stop(api);
    co_await std::move(stopping);
    if (self)
        setClaimError(message);
}

QCoro::Task<void> WireGuardRuntime::release(ClientApi& api, std::string slot, Json version) {
    // Raising the epoch cancels any queued transition that has not yet run.
    const std::int64_t own = ++actionEpoch_;
    lastApi_ = &api;
    ClientApi* used = &api;
    Action action = [this, used, own, slot, version] {
        return runRelease(used, own, slot, version);
    };
    auto running = transition(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardRuntime::runRelease(ClientApi* api, std::int64_t own, std::string slot,
                                               Json version) {
    QPointer<WireGuardRuntime> self(this);
    // A newer action after this one was queued cancels it.
    if (actionEpoch_ != own)
        throw ApiError(releaseCancelled, 0);
    if (!api->session())
        throw ApiError(releaseSignIn, 401);
    if (!isCanonicalSlot(slot))
        throw ApiError(refreshProfiles, 0);
    const std::string profile = slotProfilePrefix + slot;
    // An account tunnel on another slot must be stopped first (status 409).
    if (accountOrigin_ && activeProfileId_ && *activeProfileId_ != profile)
        throw ApiError(stopBeforeRelease, 409);
    // With no tunnel, or this slot's tunnel running, the stop goes first so the slot is free.
    if (!activeProfileId_ || *activeProfileId_ == profile) {
        auto stopping = _stop(api);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    const auto device = deviceOf(api->session());
    if (!device)
        throw ApiError(releaseSignIn, 401);
    // A binding still owned by another device is left alone; the caller gets the coded pending
    // error.
    if (binding_ && textField(*binding_, "owner") != device)
        throw stillPendingCoded();
    // With no binding a fresh one owned by this device holds the chosen slot.
    if (!binding_) {
        binding_ = std::make_shared<Json>(Json::object());
        (*binding_)["owner"] = *device;
    }
    Json releases = releasesOf(*binding_);
    // The same slot and version is listed only once.
    const bool listed = std::any_of(releases.begin(), releases.end(), [&](const Json& item) {
        return idText(item, "slot") == std::optional<std::string>(slot) &&
               memberOf(item, "version") == version;
    });
    if (!listed) {
        Json entry = Json::object();
        entry["slot"] = slot;
        entry["version"] = version;
        releases.push_back(entry);
    }
    (*binding_)["releases"] = releases;
    (*binding_)["pending"] = true;
    Completer<> saved = _saveBinding();
    // Started before the save is awaited; the worker reads the record in memory.
    _releaseInBackground();
    co_await saved;
}

QCoro::Task<void> WireGuardRuntime::ensureReleased(ClientApi& api) {
    lastApi_ = &api;
    QPointer<WireGuardRuntime> self(this);
    try {
        auto settling = settleWorkers();
        // A wait longer than limits_.ensureReleased, one second by default, becomes the coded
        // pending error.
        auto waiting = withTimeout(std::move(settling), limits_.ensureReleased,
                                   "waiting for WireGuard releases");
        co_await std::move(waiting);
    } catch (const TimeoutError&) {
        throw stillPendingCoded();
    }
    // Both workers may have ended with the release still pending, for example when offline.
    if (!self || _pendingRelease())
        throw stillPendingCoded();
}

QCoro::Task<void> WireGuardRuntime::settleWorkers() {
    QPointer<WireGuardRuntime> self(this);
    // A claim under way ends first (a stop has made it unwanted); then the release it leaves.
    if (claimTask_) {
        const Completer<> claiming = *claimTask_;
        co_await claiming;
    }
    if (!self)
        co_return;
    const Completer<> releasing = _releaseInBackground();
    co_await releasing;
}

QCoro::Task<void> WireGuardRuntime::_nativeBinding(std::optional<Json> b) {
    // No binding sends {"clear": true}, which tells the host to drop its copy.
    Json arguments = b ? *b : Json{{"clear", true}};
    try {
        auto sending = vpn_.invoke(vpn_channel::wireguard_method::binding, arguments);
        co_await std::move(sending);
    } catch (const NotImplementedError&) {
        // A host without WireGuard keeps no binding.
    }
}

} // namespace lumivane
