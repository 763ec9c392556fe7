// The runtime's transition queue, start-up restore, connecting, stopping, upkeep and status. The
// slot bookkeeping they drive is in wireguard_slots.cpp.
#include "services/wireguard_runtime.h"

#include "common/errors.h"
#include "common/log.h"
#include "services/store_keys.h"
#include "services/wireguard_records.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace lumivane {
namespace {

using namespace wireguard_records;

constexpr const char* connectCancelled = "Подключение отменено.";
constexpr const char* claimUncheckable =
    "Не удалось проверить занятость конфига. Повторите подключение.";
constexpr const char* accountSignIn = "Войдите в аккаунт.";
constexpr const char* vlessStillStopping = "Предыдущее подключение ещё отключается.";
constexpr const char* accountProfilePrefix = "account:";
// Two upkeeps at least this far apart must both find an account tunnel down before the runtime
// takes it as stopped: right after a start the host may still report the tunnel down.
constexpr std::chrono::seconds upkeepInterval{15};

ApiError cancelledConnect() {
    return ApiError(connectCancelled, 0);
}

QCoro::Task<void> noStoreWork() {
    co_return;
}

std::vector<Json> parkedFrom(const std::optional<QString>& saved) {
    std::vector<Json> list;
    if (!saved)
        return list;
    try {
        const Json value = Json::parse(saved->toStdString());
        if (value.is_array())
            for (const Json& item : value)
                if (item.is_object())
                    list.push_back(item);
    } catch (const Json::exception&) {
        // Bindings that cannot be read can never be matched with their account.
    }
    return list;
}

} // namespace

WireGuardRuntime::WireGuardRuntime(NativeVpn vpn, platform::SecureStore& storage, Clock clock,
                                   Limits limits, QObject* parent)
    : QObject(parent), vpn_(vpn), storage_(storage), clock_(std::move(clock)), limits_(limits) {}

WireGuardRuntime::~WireGuardRuntime() = default;

std::chrono::steady_clock::time_point WireGuardRuntime::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::optional<Json> WireGuardRuntime::binding() const {
    return binding_ ? std::optional<Json>(*binding_) : std::nullopt;
}

std::optional<Json> WireGuardRuntime::pendingClaim() const {
    return pendingClaim_ ? std::optional<Json>(*pendingClaim_) : std::nullopt;
}

void WireGuardRuntime::setBusy(bool wasBusy) {
    if (wasBusy != busy())
        Q_EMIT changed();
}

void WireGuardRuntime::setReleasePending(bool pending) {
    if (releasePending_ == pending)
        return;
    releasePending_ = pending;
    Q_EMIT changed();
}

void WireGuardRuntime::setClaimError(std::optional<std::string> message) {
    if (claimError_ == message)
        return;
    claimError_ = std::move(message);
    Q_EMIT changed();
}

QCoro::Task<void> WireGuardRuntime::transition(Action action) {
    QPointer<WireGuardRuntime> self(this);
    const bool wasBusy = busy();
    ++activeTransitions_;
    setBusy(wasBusy);

    const std::optional<Completer<>> previous = queueTail_;
    Completer<> mine;
    queueTail_ = mine;
    if (previous)
        co_await *previous; // never fails: every tail is completed, not failed

    std::exception_ptr failure;
    if (self) {
        try {
            auto running = action();
            co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        failure = std::make_exception_ptr(cancelledConnect());
    }
    mine.complete();
    if (self) {
        if (queueTail_ && queueTail_->sameAs(mine))
            queueTail_.reset();
        const bool stillBusy = busy();
        --activeTransitions_;
        setBusy(stillBusy);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> WireGuardRuntime::restore() {
    QPointer<WireGuardRuntime> self(this);
    {
        // Writes still on their way land before the records are read back.
        auto drained = bindingWrites_.run([] { return noStoreWork(); });
        co_await std::move(drained);
    }
    if (!self)
        co_return;
    auto readingOrigin = storage_.read(store_keys::wireguardOrigin);
    const std::optional<QString> originText = co_await std::move(readingOrigin);
    if (!self)
        co_return;
    auto readingBinding = storage_.read(store_keys::wireguardBindings);
    const std::optional<QString> bindingText = co_await std::move(readingBinding);
    if (!self)
        co_return;
    auto readingClaim = storage_.read(store_keys::wireguardPendingClaim);
    const std::optional<QString> claimText = co_await std::move(readingClaim);
    if (!self)
        co_return;
    auto readingParked = storage_.read(store_keys::wireguardParkedBindings);
    const std::optional<QString> parkedText = co_await std::move(readingParked);
    if (!self)
        co_return;

    const Origin origin = readOrigin(originText);
    originStored_ = origin.stored;
    accountOrigin_ = origin.account;
    activeProfileId_ = origin.profileId;

    // Each record is read on its own, so one damaged value costs only itself.
    const Decoded savedBinding = readRecord(bindingText);
    const Decoded savedClaim = readRecord(claimText);
    binding_ = savedBinding.record ? std::make_shared<Json>(*savedBinding.record) : nullptr;
    pendingClaim_ = savedClaim.record ? std::make_shared<Json>(*savedClaim.record) : nullptr;
    parked_ = parkedFrom(parkedText);
    if (savedBinding.damaged || savedClaim.damaged) {
        // What the damaged record held is unknown: ask the service which slots this device holds
        // and release them. While an account tunnel may still run on one of them, that waits for
        // its stop.
        Record repaired = binding_ ? binding_ : std::make_shared<Json>(Json::object());
        if (!binding_ && lastApi_ && lastApi_->session())
            if (const auto device = textField(*lastApi_->session(), "device_id"))
                (*repaired)["owner"] = *device;
        (*repaired)["discover"] = true;
        if (!accountOrigin_)
            (*repaired)["pending"] = true;
        else if (!repaired->contains("pending"))
            (*repaired)["pending"] = false;
        binding_ = repaired;
        _saveBinding();
        if (savedClaim.damaged) {
            pendingClaim_.reset();
            _saveClaim();
        }
    }

    claimError_.reset();
    releasePending_ = _pendingRelease();
    releaseTask_.reset();
    claimTask_.reset();
    ++actionEpoch_;
    retryAfter_ = {};
    downSince_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> WireGuardRuntime::connect(WireGuardConfig configuration, bool account,
                                            ClientApi* api, std::int64_t expected, std::string id,
                                            bool killSwitch) {
    if (expected != actionEpoch_)
        throw cancelledConnect();
    const std::int64_t own = ++actionEpoch_;
    QPointer<WireGuardRuntime> self(this);
    Action action = [this, configuration, account, api, own, id, killSwitch] {
        return runConnect(configuration, account, api, own, id, killSwitch);
    };
    auto queued = transition(std::move(action));
    co_await std::move(queued);
    if (self)
        _claimInBackground();
}

QCoro::Task<void> WireGuardRuntime::runConnect(WireGuardConfig configuration, bool account,
                                               ClientApi* api, std::int64_t own, std::string id,
                                               bool killSwitch) {
    QPointer<WireGuardRuntime> self(this);
    if (actionEpoch_ != own)
        throw cancelledConnect();
    if (account) {
        const std::string prefix = accountProfilePrefix;
        // The slot goes into request paths: only a plain positive decimal may.
        if (!api || !id.starts_with(prefix) || !isCanonicalSlot(id.substr(prefix.size())))
            throw ApiError(claimUncheckable, 0);
        if (!api->session())
            throw ApiError(accountSignIn, 401);
    }
    {
        auto stopping = stopVless();
        co_await std::move(stopping);
    }
    if (!self)
        co_return;
    if (api)
        lastApi_ = api;
    {
        auto stopping = _stop(api);
        co_await std::move(stopping);
    }
    if (!self)
        co_return;
    if (actionEpoch_ != own)
        throw cancelledConnect();

    std::exception_ptr failure;
    try {
        auto starting = startTunnel(configuration, account, api, own, id, killSwitch);
        co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    // No half-started tunnel and no stale origin stay behind.
    try {
        auto stopping = _stop(nullptr);
        co_await std::move(stopping);
    } catch (...) {
        logSwallowed(logTunnel(), "stopping WireGuard after a failed start",
                     std::current_exception());
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> WireGuardRuntime::startTunnel(WireGuardConfig configuration, bool account,
                                                ClientApi* api, std::int64_t own, std::string id,
                                                bool killSwitch) {
    QPointer<WireGuardRuntime> self(this);
    if (account) {
        const auto device = textField(*api->session(), "device_id");
        if (!device)
            throw ApiError(accountSignIn, 401);
        auto claim = std::make_shared<Json>(Json::object());
        (*claim)["owner"] = *device;
        (*claim)["slot"] = id.substr(std::string(accountProfilePrefix).size());
        pendingClaim_ = claim;
        setClaimError(std::nullopt);
        Completer<> saved = _saveClaim();
        co_await saved;
        if (!self)
            co_return;
    }
    if (actionEpoch_ != own)
        throw cancelledConnect();
    Json origin = Json::object();
    origin["origin"] = account ? "account" : "local";
    origin["id"] = id;
    Completer<> written = saveOrigin(QString::fromStdString(origin.dump()));
    co_await written;
    if (!self)
        co_return;
    originStored_ = true;
    accountOrigin_ = account;
    activeProfileId_ = id;
    Q_EMIT changed();
    if (actionEpoch_ != own)
        throw cancelledConnect();
    auto starting = vpn_.connectWireGuard(configuration.canonicalText(), killSwitch);
    co_await std::move(starting);
}

QCoro::Task<void> WireGuardRuntime::stopVless() {
    using vpn_channel::TunnelState;
    QPointer<WireGuardRuntime> self(this);
    auto reading = vpn_.status();
    vpn_channel::StatusReport status = co_await std::move(reading);
    // A host that reports nothing has no VLESS tunnel up.
    if (!self || status.state == TunnelState::Disconnected ||
        status.state == TunnelState::Unavailable)
        co_return;
    {
        auto stopping = vpn_.disconnect();
        co_await std::move(stopping);
    }
    const auto deadline = std::chrono::steady_clock::now() + limits_.vlessStop;
    for (;;) {
        if (!self)
            co_return;
        auto again = vpn_.status();
        status = co_await std::move(again);
        if (status.state == TunnelState::Disconnected || status.state == TunnelState::Unavailable)
            co_return;
        if (std::chrono::steady_clock::now() >= deadline)
            throw ApiError(vlessStillStopping, 0);
        co_await QCoro::sleepFor(limits_.vlessPoll);
    }
}

QCoro::Task<void> WireGuardRuntime::connectXray(Action action) {
    const std::int64_t own = ++actionEpoch_;
    Action queued = [this, own, action = std::move(action)] { return runConnectXray(own, action); };
    auto running = transition(std::move(queued));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardRuntime::runConnectXray(std::int64_t own, Action action) {
    QPointer<WireGuardRuntime> self(this);
    if (actionEpoch_ == own) {
        auto stopping = _stop(nullptr);
        co_await std::move(stopping);
    }
    if (!self || actionEpoch_ != own)
        throw cancelledConnect();
    auto connecting = action();
    co_await std::move(connecting);
}

QCoro::Task<void> WireGuardRuntime::stop(ClientApi* api) {
    ++actionEpoch_;
    if (api)
        lastApi_ = api;
    Action action = [this, api] { return _stop(api); };
    auto running = transition(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardRuntime::_stop(ClientApi* api) {
    QPointer<WireGuardRuntime> self(this);
    ClientApi* used = api ? api : lastApi_;
    try {
        // Through the channel's time limit: an unanswered stop must not hold the queue.
        auto stopping = vpn_.invoke(vpn_channel::wireguard_method::disconnect);
        co_await std::move(stopping);
    } catch (const NotImplementedError&) {
        // A host without WireGuard has no WireGuard tunnel to stop.
    }
    if (!self)
        co_return;

    if (!pendingClaim_) {
        _queueRelease(used);
    } else {
        if (flag(*pendingClaim_, "sent") && !binding_) {
            // The claim may have reached the service: find its slot and release it if it is ours.
            auto found = std::make_shared<Json>(Json::object());
            for (const char* key : {"owner", "account", "installation"})
                if (const auto it = pendingClaim_->find(key); it != pendingClaim_->end())
                    (*found)[key] = *it;
            (*found)["discover"] = true;
            if (const auto slot = textField(*pendingClaim_, "slot"))
                (*found)["discover_slot"] = *slot;
            binding_ = found;
        }
        if (binding_)
            _queueRelease(used);
        pendingClaim_.reset();
        _saveClaim(); // not awaited: the claim chain keeps it after every earlier claim write
    }
    accountOrigin_ = false;
    activeProfileId_.reset();
    downSince_.reset();
    if (originStored_) {
        originStored_ = false;
        saveOrigin(std::nullopt);
    }
    Q_EMIT changed();
    _releaseInBackground();
}

QCoro::Task<void> WireGuardRuntime::maintain(ClientApi* api) {
    if (api)
        lastApi_ = api;
    if (busy() || now() < retryAfter_)
        co_return;
    retryAfter_ = now() + upkeepInterval;
    QPointer<WireGuardRuntime> self(this);
    // Only a tunnel on an account slot has upkeep. Without one no transition starts: each would
    // turn `busy` on and off again, and everything that shows it would redraw for nothing.
    if (accountOrigin_) {
        try {
            Action action = [this, api] { return upkeep(api); };
            auto running = transition(std::move(action));
            co_await std::move(running);
        } catch (...) {
            logSwallowed(logTunnel(), "WireGuard upkeep", std::current_exception());
        }
        if (!self)
            co_return;
    }
    Completer<> releasing = _releaseInBackground();
    co_await releasing;
    if (self)
        _claimInBackground();
}

QCoro::Task<void> WireGuardRuntime::upkeep(ClientApi* api) {
    if (!accountOrigin_)
        co_return;
    QPointer<WireGuardRuntime> self(this);
    ClientApi* used = api ? api : lastApi_;
    Json receipt;
    try {
        auto asking = vpn_.invoke("wireguardBindingStatus");
        receipt = co_await std::move(asking);
    } catch (const NotImplementedError&) {
        // A host without WireGuard keeps no receipt.
    }
    if (!self)
        co_return;
    if (flag(receipt, "stopped")) {
        // The host stopped the tunnel on its own (and sent a release): the app's side follows.
        auto stopping = _stop(used);
        co_await std::move(stopping);
        co_return;
    }

    auto reading = status();
    const Json tunnel = co_await std::move(reading);
    if (!self)
        co_return;
    const bool down = textField(tunnel, "state") == std::optional<std::string>("disconnected");
    if (down && pendingClaim_) {
        // The tunnel went down before its slot was claimed.
        auto stopping = _stop(used);
        co_await std::move(stopping);
        co_return;
    }
    if (down) {
        // A tunnel that ended by itself (the extension ended, or on Linux the host process with
        // it) would otherwise hold its slot for good.
        if (downSince_ && downSince_->epoch == actionEpoch_ &&
            now() - downSince_->at >= upkeepInterval) {
            downSince_.reset();
            auto stopping = _stop(used);
            co_await std::move(stopping);
            co_return;
        }
        if (!downSince_ || downSince_->epoch != actionEpoch_)
            downSince_ = DownSince{now(), actionEpoch_};
    } else {
        downSince_.reset();
    }

    // Keeps the host's copy of the access token fresh, so its own release is accepted.
    if (!used || !binding_)
        co_return;
    const CredentialsRecord session = used->session();
    if (!session)
        co_return;
    const auto device = textField(*session, "device_id");
    const auto releases = binding_->find("releases");
    if (!device || textField(*binding_, "owner") != device || releases == binding_->end() ||
        !releases->is_array() || releases->empty() || !releases->front().is_object())
        co_return;
    Json native = releases->front();
    native["token"] = textField(*session, "access_token").value_or(std::string());
    native["owner"] = *device;
    auto sending = _nativeBinding(native);
    co_await std::move(sending);
}

QCoro::Task<Json> WireGuardRuntime::status() {
    auto asking = vpn_.invoke(vpn_channel::wireguard_method::status);
    const Json reply = co_await std::move(asking);
    if (reply.is_null())
        co_return Json{{"state", "disconnected"}};
    if (!reply.is_object())
        throw ChannelError("codec", "wireguardStatus reply is not a map");
    co_return reply;
}

} // namespace lumivane
