/*
 * Holds the WireGuard tab's state: account profiles from the backend and its cache, local profiles
 * imported from files or text and kept in storage, the selected page id and the tunnel status.
 * `start` loads the stored local list, the selection and the cache, then refreshes and polls;
 * `stop` detaches the runtime listener, and every continuation rechecks `self` and `shown_` after
 * an await. User actions go through `runAction`, which allows one at a time and uses a token so
 * only the newest result reaches `actionError_`. `refresh` lets concurrent calls share one run and
 * backs off while the backend reports "preparing"; `prefetch` caches configurations so connecting
 * can skip a fetch.
 */
#include "state/wireguard_page.h"

#include "common/errors.h"
#include "common/log.h"
#include "domain/tariff_offer.h"
#include "domain/wireguard_config.h"
#include "services/small_file.h"
#include "services/user_error.h"
#include "services/wireguard_records.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace lumivane {
namespace {

// Storage keys for the local profile list and the selected page id.
constexpr const char* localProfilesKey = "wireguard-local-v1";
constexpr const char* selectedProfileKey = "wireguard-selected-v1";
constexpr const char* pageSignInNeeded = "Войдите по email, чтобы получить конфигурацию аккаунта.";
constexpr const char* pageAccountChanged = "Аккаунт изменился. Повторите действие.";
constexpr const char* pageNoVersion = "Обновите список конфигов и повторите действие.";
constexpr const char* pageDuplicate = "Эта конфигурация уже добавлена.";
constexpr const char* pageDefaultName = "Мой WireGuard";
// Bounds of the refresh delay. While preparing it doubles: 3, 6, 12, 24, 48, then 60 s.
constexpr std::chrono::seconds pageMinDelay{3};
constexpr std::chrono::seconds pageMaxDelay{60};

// Keeps only object entries; anything that is not an array yields an empty list.
std::vector<Json> pageJsonList(const Json& value) {
    std::vector<Json> out;
    if (value.is_array())
        for (const auto& item : value)
            if (item.is_object())
                out.push_back(item);
    return out;
}

// A local profile as stored: anything else in the saved list is left out.
bool pageLocalValid(const Json& profile) {
    return wireguard_records::textField(profile, "id") &&
           wireguard_records::textField(profile, "configuration");
}

// Four states count as running; any other state, or a missing one, does not.
bool pageTunnelRunning(const Json& status) {
    const auto state = wireguard_records::textField(status, "state").value_or("");
    return state == "connecting" || state == "connected" || state == "blocked" ||
           state == "reconnecting";
}

} // namespace

WireGuardPage::WireGuardPage(Parts parts, QObject* parent)
    : QObject(parent), runtime_(parts.runtime), api_(parts.api), storage_(parts.storage),
      killSwitch_(std::move(parts.killSwitch)), offerTariffs_(std::move(parts.offerTariffs)),
      clock_(std::move(parts.clock)), chooseFile_(std::move(parts.chooseFile)),
      refreshAll_(std::move(parts.refreshAll)) {}

WireGuardPage::~WireGuardPage() {
    stop();
}

std::chrono::steady_clock::time_point WireGuardPage::now() const {
    // An injected clock wins; otherwise the steady clock is used.
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void WireGuardPage::redraw() {
    // `changed` is emitted only while the tab is shown.
    if (shown_)
        Q_EMIT changed();
}

std::optional<std::string> WireGuardPage::deviceId() const {
    const CredentialsRecord session = api_.session();
    if (!session)
        return std::nullopt;
    // No session means no device id, and therefore no account profiles.
    return wireguard_records::idText(*session, "device_id");
}

bool WireGuardPage::sameSession(const CredentialsRecord& session) const {
    // False once the tab is hidden or the captured session is no longer current.
    return shown_ && session && api_.isCurrentDeviceSession(session);
}

bool WireGuardPage::active() const {
    // A missing state counts as "disconnected".
    return wireguard_records::textField(tunnelStatus_, "state").value_or("disconnected") !=
           "disconnected";
}

// The prefix keeps account and local ids apart: account id 7 becomes "account:7", and local id
// "abc" becomes "local:abc".
std::string WireGuardPage::accountPageId(const Json& profile) {
    return "account:" + wireguard_records::idText(profile, "id").value_or("");
}

std::string WireGuardPage::localPageId(const Json& profile) {
    return "local:" + wireguard_records::textField(profile, "id").value_or("");
}

// A local profile is always available. An account profile needs state "available" and an ownership
// that is not "busy"; a missing or non-object ownership counts as free.
bool WireGuardPage::available(const Json& profile, bool local) {
    if (local)
        return true;
    if (wireguard_records::textField(profile, "state") != "available")
        return false;
    const auto ownership = profile.find("ownership");
    return ownership == profile.end() || !ownership->is_object() ||
           wireguard_records::textField(*ownership, "state") != "busy";
}

std::optional<WireGuardPage::Selected> WireGuardPage::find(const std::string& pageId) const {
    // Account profiles are searched before local ones.
    for (const auto& profile : accountProfiles_)
        if (accountPageId(profile) == pageId)
            return Selected{profile, false, pageId};
    for (const auto& profile : localProfiles_)
        if (localPageId(profile) == pageId)
            return Selected{profile, true, pageId};
    return std::nullopt;
}

std::optional<WireGuardPage::Selected> WireGuardPage::selectedProfile() const {
    // An explicit selection wins over the runtime's active profile.
    const auto& id = selectedId_ ? selectedId_ : activeId_;
    if (!id)
        return std::nullopt;
    return find(*id);
}

std::optional<std::string> WireGuardPage::selectedProfileName() const {
    const auto chosen = selectedProfile();
    if (!chosen)
        return std::nullopt;
    return wireguard_records::textField(chosen->profile, "name");
}

bool WireGuardPage::canConnectSelected() const {
    const auto chosen = selectedProfile();
    return chosen && available(chosen->profile, chosen->local);
}

void WireGuardPage::start() {
    // Calling `start` again while shown does nothing.
    if (shown_)
        return;
    shown_ = true;
    deviceId_ = deviceId();
    // Snapshots taken at start, so `onRuntimeChanged` reacts only to changes that happen after the
    // tab appears.
    seenClaimError_ = runtime_.claimError();
    seenReleasePending_ = runtime_.releasePending();
    runtimeListener_ =
        connect(&runtime_, &WireGuardRuntime::changed, this, &WireGuardPage::onRuntimeChanged);
    QPointer<WireGuardPage> self(this);
    // A detached coroutine; it takes the weak pointer by value, so after `load` it polls only if
    // the page still exists and is shown.
    [](QPointer<WireGuardPage> page) -> QCoro::Task<void> {
        auto loading = page->load();
        co_await std::move(loading);
        if (page && page->shown_)
            page->poll();
    }(self);
}

// Lists and selection stay as they are; in-flight work stops at its next `shown_` check.
void WireGuardPage::stop() {
    if (!shown_)
        return;
    shown_ = false;
    disconnect(runtimeListener_);
}

QCoro::Task<void> WireGuardPage::load() {
    QPointer<WireGuardPage> self(this);
    try {
        auto readingLocal = storage_.read(QString::fromLatin1(localProfilesKey));
        const std::optional<QString> local = co_await std::move(readingLocal);
        if (!self || !shown_)
            co_return;
        if (local) {
            std::vector<Json> profiles;
            // Entries without a text id and configuration are dropped, and a text that does not
            // parse to an array gives no profiles.
            for (auto& profile : pageJsonList(Json::parse(local->toStdString(), nullptr, false)))
                if (pageLocalValid(profile))
                    profiles.push_back(std::move(profile));
            localProfiles_ = std::move(profiles);
        }
        auto readingSelected = storage_.read(QString::fromLatin1(selectedProfileKey));
        const std::optional<QString> selected = co_await std::move(readingSelected);
        if (!self || !shown_)
            co_return;
        // An empty stored selection is ignored.
        if (selected && !selected->isEmpty())
            selectedId_ = selected->toStdString();
        auto readingCache = api_.wireGuardCache();
        const std::optional<Json> cache = co_await std::move(readingCache);
        if (!self || !shown_)
            co_return;
        // Cached profiles are used only with a device id, that is, while signed in.
        if (cache && deviceId_ && cache->contains("profiles"))
            accountProfiles_ = pageJsonList((*cache)["profiles"]);
    } catch (...) {
        // A failure while loading becomes the list error; the page still redraws and refreshes
        // below.
        if (self && shown_)
            listError_ = userError(std::current_exception());
    }
    if (!self || !shown_)
        co_return;
    redraw();
    refresh();
}

QCoro::Task<void> WireGuardPage::runAction(Action action) {
    // A second action while one runs is dropped.
    if (actionRunning_)
        co_return;
    QPointer<WireGuardPage> self(this);
    // The token marks this run; its result is applied only while no later action has started.
    const std::int64_t token = ++actionToken_;
    actionRunning_ = true;
    redraw();
    try {
        auto running = action();
        co_await std::move(running);
        if (self && shown_ && token == actionToken_)
            actionError_.reset();
    } catch (const ApiError& failure) {
        if (self && shown_ && token == actionToken_) {
            // A pending release is not shown as an error.
            if (failure.error == "wireguard_release_pending")
                actionError_.reset();
            else
                actionError_ = userError(std::current_exception());
        }
    } catch (...) {
        if (self && shown_ && token == actionToken_)
            actionError_ = userError(std::current_exception());
    }
    // `actionRunning_` is cleared only by the run whose token still matches.
    if (self && shown_ && token == actionToken_) {
        actionRunning_ = false;
        redraw();
    }
}

QCoro::Task<void> WireGuardPage::poll() {
    QPointer<WireGuardPage> self(this);
    std::optional<Json> status;
    try {
        auto reading = runtime_.status();
        status = co_await std::move(reading);
    } catch (...) {
        // A failed read is only logged; `takeStatus` still runs with no status, so upkeep and the
        // refresh timer continue.
        logSwallowed(logTunnel(), "reading the WireGuard status", std::current_exception());
    }
    if (self)
        takeStatus(status);
}

void WireGuardPage::takeStatus(const std::optional<Json>& status) {
    if (!shown_)
        return;
    // A poll that reads what is already shown changes nothing on screen: the page polls every
    // few seconds for as long as the app runs, most of it with nothing changing.
    if (status && (*status != tunnelStatus_ || runtime_.activeProfileId() != activeId_)) {
        tunnelStatus_ = *status;
        activeId_ = runtime_.activeProfileId();
        redraw();
    }
    // Runtime upkeep follows every poll; it is not awaited, and its failures are logged.
    [](WireGuardRuntime& runtime, ClientApi* api) -> QCoro::Task<void> {
        try {
            auto upkeep = runtime.maintain(api);
            co_await std::move(upkeep);
        } catch (...) {
            logSwallowed(logTunnel(), "WireGuard upkeep", std::current_exception());
        }
    }(runtime_, &api_);
    // While the backend prepares, polls trigger a refresh once `nextRefresh_` has passed and no
    // action runs.
    if (preparing_ && !actionRunning_ && now() >= nextRefresh_)
        refresh();
}

QCoro::Task<void> WireGuardPage::refresh(bool background, bool manual) {
    QPointer<WireGuardPage> self(this);
    // A refresh already running is awaited instead of starting another. A manual refresh then runs
    // its own pass, so it sees data fetched after it was asked for.
    if (refreshing_) {
        const Completer<> running = *refreshing_;
        co_await running;
        if (self && manual && shown_) {
            auto again = refresh(background, manual);
            co_await std::move(again);
        }
        co_return;
    }
    auto running = runRefresh(background, manual);
    co_await std::move(running);
}

QCoro::Task<void> WireGuardPage::runRefresh(bool background, bool manual) {
    QPointer<WireGuardPage> self(this);
    const CredentialsRecord session = api_.session();
    // Signed out: the account list is emptied and nothing is requested.
    if (!deviceId_ || !session) {
        if (!accountProfiles_.empty()) {
            accountProfiles_.clear();
            redraw();
        }
        co_return;
    }
    // `done` completes on every path, waking the callers waiting in `refresh`.
    Completer<> done;
    refreshing_ = done;
    redraw();
    try {
        auto listing = api_.request("/wireguard", "GET", std::nullopt, true);
        const Json reply = co_await std::move(listing);
        // A session change while the request was out is handled as a failure.
        if (!self || !sameSession(session))
            throw ApiError(pageAccountChanged, 0);
        accountProfiles_ = pageJsonList(reply.value("profiles", Json::array()));
        const auto state = wireguard_records::textField(reply, "state");
        // When the account lost access, a tunnel started from an account profile is stopped.
        if (state == "access_required" && runtime_.accountOrigin()) {
            auto stopping = runtime_.stop(&api_);
            co_await std::move(stopping);
            if (!self)
                co_return;
        }
        preparing_ = state == "preparing";
        // The next refresh uses the current delay, then the delay grows. With 3 s: the next
        // refresh is at +3 s, and the delay becomes 6 s. Once the state leaves "preparing", it
        // drops back to 3 s.
        nextRefresh_ = now() + refreshDelay_;
        refreshDelay_ =
            preparing_ ? std::clamp(refreshDelay_ * 2, pageMinDelay, pageMaxDelay) : pageMinDelay;
        listError_.reset();
        redraw();

        WireGuardCacheUpdate update;
        // The cache receives the reply's profile list as given.
        update.profiles = reply.value("profiles", Json::array());
        try {
            auto caching = api_.cacheWireGuard(session, std::move(update));
            co_await std::move(caching);
        } catch (...) {
            logSwallowed(logStore(), "caching the WireGuard list", std::current_exception());
        }
        if (!self || !shown_)
            throw ApiError(pageAccountChanged, 0);
        // Not awaited; configurations are fetched in the background.
        prefetch(manual);

        // Tariffs are asked for only when the hook says so. A failed read leaves an empty object,
        // and only tariffs with at least one WireGuard device are kept.
        if (offerTariffs_ && offerTariffs_()) {
            Json offered = Json::object();
            try {
                auto asking = api_.request("/tariffs", "GET", std::nullopt, true);
                offered = co_await std::move(asking);
            } catch (...) {
                logSwallowed(logApi(), "reading the tariffs", std::current_exception());
            }
            if (self && sameSession(session)) {
                std::vector<Json> kept;
                std::vector<Json> listed = tariffList(offered);
                for (auto& tariff : listed) {
                    if (tariffWireGuardDevices(tariff) > 0)
                        kept.push_back(std::move(tariff));
                }
                tariffs_ = std::move(kept);
                redraw();
            }
        }
    } catch (...) {
        if (self) {
            // A background refresh fails silently, and so does one whose session has changed; in
            // any case the next timed refresh waits 60 s.
            if (!background && sameSession(session))
                listError_ = userError(std::current_exception());
            nextRefresh_ = now() + pageMaxDelay;
        }
    }
    if (self) {
        // Cleared so the next call starts a fresh run instead of waiting.
        refreshing_.reset();
        redraw();
    }
    done.complete();
}

QCoro::Task<void> WireGuardPage::prefetch(bool manual) {
    // One prefetch at a time.
    if (prefetching_)
        co_return;
    QPointer<WireGuardPage> self(this);
    prefetching_ = true;
    const CredentialsRecord session = api_.session();
    try {
        auto reading = api_.wireGuardCache();
        const std::optional<Json> cache = co_await std::move(reading);
        // A copy of the list, because the loop awaits and the member may be replaced meanwhile.
        const std::vector<Json> profiles = self ? accountProfiles_ : std::vector<Json>();
        for (const auto& profile : profiles) {
            if (!self || !sameSession(session))
                break;
            const auto slot = wireguard_records::idText(profile, "id");
            if (!slot || !available(profile, false))
                continue;
            // An automatic prefetch skips slots already cached; a manual one fetches them again.
            if (!manual && cache && cache->contains("configurations") &&
                (*cache)["configurations"].is_object() &&
                (*cache)["configurations"].contains(*slot))
                continue;
            try {
                auto fetching = fetchConfiguration(*slot, true);
                co_await std::move(fetching);
            } catch (const ApiError& failure) {
                // A network failure (status 0) or a server error (500 and up) stops the loop;
                // other API and format errors skip only that slot.
                if (failure.status == 0 || failure.status >= 500)
                    break;
            } catch (const FormatError&) {
            }
        }
    } catch (...) {
        logSwallowed(logApi(), "prefetching WireGuard configurations", std::current_exception());
    }
    if (self)
        prefetching_ = false;
}

QCoro::Task<std::string> WireGuardPage::fetchConfiguration(std::string slot, bool background) {
    // A slot that is not canonical is refused before any request is made.
    if (!wireguard_records::isCanonicalSlot(slot))
        throw FormatError(pageNoVersion);
    // The client lives as long as the page does, not longer: once the page is gone this fetch
    // touches neither.
    QPointer<WireGuardPage> self(this);
    ClientApi& api = api_;
    const CredentialsRecord session = api.session();
    const std::string path = "/wireguard/" + slot + "/configuration";
    auto fetching = api.request(path, "GET", std::nullopt, true);
    const Json reply = co_await std::move(fetching);
    if (!self)
        throw ApiError(pageAccountChanged, 0);
    const auto text = wireguard_records::textField(reply, "configuration").value_or("");
    // The configuration is parsed before caching, and the canonical text is both cached and
    // returned.
    const WireGuardConfig parsed = WireGuardConfig::parse(text);
    WireGuardCacheUpdate update;
    update.profileId = slot;
    update.configuration = parsed.canonicalText();
    // A background fetch is cached only if its profile is still listed.
    update.requireListedProfile = background;
    try {
        auto caching = api.cacheWireGuard(session, std::move(update));
        co_await std::move(caching);
    } catch (...) {
        logSwallowed(logStore(), "caching a WireGuard configuration", std::current_exception());
    }
    co_return parsed.canonicalText();
}

QCoro::Task<void> WireGuardPage::connectProfile(Selected chosen) {
    QPointer<WireGuardPage> self(this);
    // Read before any await and handed to the runtime's connect.
    const std::int64_t epoch = runtime_.actionEpoch();
    std::string text;
    if (!chosen.local) {
        const auto device = deviceId_;
        const CredentialsRecord session = api_.session();
        if (!device || !session)
            throw ApiError(pageSignInNeeded, 401);
        const std::string slot = wireguard_records::idText(chosen.profile, "id").value_or("");
        auto reading = api_.wireGuardCache();
        const std::optional<Json> cache = co_await std::move(reading);
        // An account profile uses the cached configuration and fetches only when none is cached.
        if (cache && cache->contains("configurations") && (*cache)["configurations"].is_object())
            text =
                wireguard_records::textField((*cache)["configurations"], slot.c_str()).value_or("");
        if (!self)
            throw ApiError(pageAccountChanged, 0);
        if (text.empty()) {
            auto fetching = fetchConfiguration(slot, false);
            text = co_await std::move(fetching);
        }
        // A connect whose account or device changed during the awaits is refused.
        if (!self || deviceId_ != device || !api_.isCurrentDeviceSession(session))
            throw ApiError(pageAccountChanged, 0);
    } else {
        text = wireguard_records::textField(chosen.profile, "configuration").value_or("");
    }
    // The selection is saved before connecting, so it persists even when the connect fails.
    auto saving = saveSelected(chosen.pageId);
    co_await std::move(saving);
    if (!self)
        co_return;
    const WireGuardConfig configuration = WireGuardConfig::parse(text);
    const bool killSwitch = killSwitch_ && killSwitch_();
    std::exception_ptr failure;
    bool deviceBusy = false;
    try {
        auto connecting =
            runtime_.connect(configuration, !chosen.local, chosen.local ? nullptr : &api_, epoch,
                             chosen.pageId, killSwitch);
        co_await std::move(connecting);
    } catch (const ApiError& error) {
        failure = std::current_exception();
        deviceBusy = error.error == "wireguard_device_busy";
    }
    if (failure) {
        // The list then shows who holds the slot now.
        if (deviceBusy && self && !chosen.local) {
            auto refreshing = refresh();
            co_await std::move(refreshing);
        }
        std::rethrow_exception(failure);
    }
    if (!self || !shown_)
        co_return;
    selectedId_ = chosen.pageId;
    activeId_ = chosen.pageId;
    redraw();
    auto polling = poll();
    co_await std::move(polling);
    // After an account connect, a background refresh picks up the slot's new ownership.
    if (self && !chosen.local)
        refresh(true);
}

QCoro::Task<void> WireGuardPage::setTunnelEnabled(bool on) {
    auto action = [this, on] { return doSetTunnelEnabled(on); };
    auto running = runAction(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardPage::doSetTunnelEnabled(bool on) {
    QPointer<WireGuardPage> self(this);
    auto reading = runtime_.status();
    const Json status = co_await std::move(reading);
    if (!self)
        co_return;
    const bool running =
        wireguard_records::textField(status, "state").value_or("disconnected") != "disconnected";
    // Already in the requested state: nothing to do.
    if (running == on)
        co_return;
    if (on) {
        const auto chosen = selectedProfile();
        // Without an available selection, turning the tunnel on does nothing and reports no error.
        if (chosen && available(chosen->profile, chosen->local)) {
            auto connecting = connectProfile(*chosen);
            co_await std::move(connecting);
        }
        co_return;
    }
    auto stopping = runtime_.stop(&api_);
    co_await std::move(stopping);
    if (self) {
        auto polling = poll();
        co_await std::move(polling);
    }
}

QCoro::Task<void> WireGuardPage::select(std::string pageId) {
    if (selectedId_ == pageId)
        co_return;
    // Predicts the token `runAction` is about to take; `doSelect` compares it after its first
    // await to see whether a newer action started.
    const std::int64_t token = actionToken_ + 1;
    auto action = [this, pageId, token] { return doSelect(pageId, token); };
    auto running = runAction(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardPage::doSelect(std::string pageId, std::int64_t token) {
    QPointer<WireGuardPage> self(this);
    auto reading = runtime_.status();
    const Json status = co_await std::move(reading);
    if (!self || !shown_ || token != actionToken_)
        co_return;
    // The tunnel is always stopped, and it reconnects to the new profile only if it was running
    // before. Selecting while disconnected only saves the choice.
    const bool wasRunning = pageTunnelRunning(status);
    auto stopping = runtime_.stop(&api_);
    co_await std::move(stopping);
    if (!self)
        co_return;
    auto saving = saveSelected(pageId);
    co_await std::move(saving);
    if (!self)
        co_return;
    selectedId_ = pageId;
    redraw();
    auto polling = poll();
    co_await std::move(polling);
    if (!self || !wasRunning)
        co_return;
    if (const auto chosen = find(pageId); chosen && available(chosen->profile, chosen->local)) {
        auto connecting = connectProfile(*chosen);
        co_await std::move(connecting);
    }
}

QCoro::Task<void> WireGuardPage::release(std::string pageId) {
    auto action = [this, pageId] { return doRelease(pageId); };
    auto running = runAction(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardPage::doRelease(std::string pageId) {
    QPointer<WireGuardPage> self(this);
    const auto chosen = find(pageId);
    // Only account profiles can be released; a local or unknown id does nothing.
    if (!chosen || chosen->local)
        co_return;
    const Json& profile = chosen->profile;
    std::optional<std::string> version;
    if (profile.contains("ownership") && profile["ownership"].is_object())
        version = wireguard_records::idText(profile["ownership"], "version");
    // Releasing needs the ownership's version; without it the user is asked to refresh the list.
    if (!version)
        throw ApiError(pageNoVersion, 0);
    const std::string slot = wireguard_records::idText(profile, "id").value_or("");
    auto releasing = runtime_.release(api_, slot, Json(*version));
    co_await std::move(releasing);
    if (!self)
        co_return;
    // A manual refresh after the release shows the slot's new owner, and the poll then shows the
    // tunnel's state.
    auto refreshing = refresh(false, true);
    co_await std::move(refreshing);
    if (self) {
        auto polling = poll();
        co_await std::move(polling);
    }
}

QCoro::Task<void> WireGuardPage::remove(std::string pageId) {
    auto action = [this, pageId] { return doRemove(pageId); };
    auto running = runAction(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardPage::doRemove(std::string pageId) {
    QPointer<WireGuardPage> self(this);
    // The running profile stays until its tunnel is stopped: the tunnel would lose its source.
    if (active() && activeId_ == pageId)
        co_return;
    // Only local profiles are removed here; account ids never match the "local:" prefix.
    std::erase_if(localProfiles_, [&](const Json& p) { return localPageId(p) == pageId; });
    // A removed selection is also cleared from storage.
    if (selectedId_ == pageId) {
        selectedId_.reset();
        auto clearing = storage_.remove(QString::fromLatin1(selectedProfileKey));
        co_await std::move(clearing);
        if (!self)
            co_return;
    }
    redraw();
    auto saving = saveLocal();
    co_await std::move(saving);
}

QCoro::Task<void> WireGuardPage::importFile(QString path) {
    auto action = [this, path] { return doImportFile(path); };
    auto running = runAction(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardPage::importChosenFile() {
    auto action = [this] { return doImportChosenFile(); };
    auto running = runAction(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardPage::doImportChosenFile() {
    // Without a file chooser nothing happens.
    if (!chooseFile_)
        co_return;
    QPointer<WireGuardPage> self(this);
    auto choosing = chooseFile_();
    const std::optional<QString> path = co_await std::move(choosing);
    // A cancelled or empty choice does nothing.
    if (!self || !shown_ || !path || path->isEmpty())
        co_return;
    auto importing = doImportFile(*path);
    co_await std::move(importing);
}

QCoro::Task<void> WireGuardPage::doImportFile(QString path) {
    // The read is capped at the configuration's maximum size.
    const std::string bytes = readSmallFile(path, WireGuardConfig::maxBytes);
    QString name = QFileInfo(path).fileName();
    // "office.conf" gives the name "office"; an empty name falls back to the default name.
    if (name.endsWith(QStringLiteral(".conf")))
        name.chop(5);
    std::optional<std::string> given;
    if (!name.isEmpty())
        given = name.toStdString();
    auto importing = doImport(bytes, std::move(given));
    co_await std::move(importing);
}

QCoro::Task<void> WireGuardPage::importText(std::string text) {
    auto action = [this, text] { return doImport(text, std::nullopt); };
    auto running = runAction(std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> WireGuardPage::doImport(std::string bytes, std::optional<std::string> name) {
    // Profiles are compared by the parsed configuration's identity, so the same configuration
    // under another file name is still a duplicate.
    const WireGuardConfig parsed = WireGuardConfig::parse(bytes);
    for (const auto& profile : localProfiles_)
        if (wireguard_records::textField(profile, "id") == parsed.identity())
            throw FormatError(pageDuplicate);
    // The profile is listed and drawn before it is written, and the whole list is rewritten.
    localProfiles_.push_back(Json{{"id", parsed.identity()},
                                  {"name", name.value_or(pageDefaultName)},
                                  {"configuration", parsed.canonicalText()}});
    redraw();
    auto saving = saveLocal();
    co_await std::move(saving);
}

QCoro::Task<void> WireGuardPage::saveLocal() {
    Json list = Json::array();
    for (const auto& profile : localProfiles_)
        list.push_back(profile);
    const QString text = QString::fromStdString(list.dump());
    auto writing = storage_.write(QString::fromLatin1(localProfilesKey), text);
    co_await std::move(writing);
}

QCoro::Task<void> WireGuardPage::saveSelected(std::string pageId) {
    const QString text = QString::fromStdString(pageId);
    auto writing = storage_.write(QString::fromLatin1(selectedProfileKey), text);
    co_await std::move(writing);
}

QCoro::Task<void> WireGuardPage::pullRefresh() {
    QPointer<WireGuardPage> self(this);
    // A failure of the app-wide refresh is only logged.
    if (refreshAll_) {
        // Whatever failed there is said by the home screen; this list still refreshes.
        try {
            auto everything = refreshAll_();
            co_await std::move(everything);
        } catch (...) {
            logSwallowed(logApi(), "refreshing everything from the WireGuard tab",
                         std::current_exception());
        }
    }
    if (!self || !shown_)
        co_return;
    // The backoff is reset, so a pull starts from the shortest delay.
    refreshDelay_ = pageMinDelay;
    auto refreshing = refresh(false, true);
    co_await std::move(refreshing);
}

void WireGuardPage::onRuntimeChanged() {
    if (!shown_)
        return;
    // A new claim error becomes the action error and triggers a poll; a cleared one is only
    // remembered.
    if (runtime_.claimError() != seenClaimError_) {
        seenClaimError_ = runtime_.claimError();
        if (seenClaimError_) {
            actionError_ = seenClaimError_;
            redraw();
            poll();
        }
    }
    // When a pending release ends, a background refresh shows the slot freed.
    if (runtime_.releasePending() != seenReleasePending_) {
        seenReleasePending_ = runtime_.releasePending();
        redraw();
        poll();
        if (!seenReleasePending_)
            refresh(true);
    }
}

void WireGuardPage::resumed() {
    if (!shown_)
        return;
    // Coming back resets the backoff and refreshes at once.
    refreshDelay_ = pageMinDelay;
    refresh();
}

void WireGuardPage::accountChanged() {
    const auto device = deviceId();
    // Only a different device id counts as a change of account.
    if (!shown_ || device == deviceId_)
        return;
    deviceId_ = device;
    // The old account's profiles, tariffs and error are dropped before a manual refresh loads the
    // new ones.
    accountProfiles_.clear();
    tariffs_.clear();
    listError_.reset();
    preparing_ = false;
    redraw();
    refresh(false, true);
}

} // namespace lumivane
