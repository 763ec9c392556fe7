/*
 * Implements ClientApi's backend gateway on a shared Core that the public methods and their
 * coroutines hold alive together. Every call goes through requestIn, which sends it over the
 * host's control channel with the current access token, decodes the JSON object and turns failed
 * answers into ApiError. A 401 on an authenticated call joins one shared renewal (joinRenewal,
 * refresh, renew), which stores a pending-refresh marker, asks for a refresh, falls back to
 * reconcile on a plain unauthorized answer and saves the new record. All store writes run one
 * after another through the `writes` chain, and a generation counter lets a later save or clear
 * cancel an earlier queued session write. The current record is compared by identity after each
 * await, so work begun for a replaced record stops with accountChanged instead of overwriting it.
 */
#include "services/client_api.h"

#include "common/crypto.h"
#include "common/errors.h"
#include "common/json_reader.h"
#include "common/log.h"
#include "common/service_endpoints.h"
#include "services/store_keys.h"
#include "services/wireguard_records.h"

#include <QString>

#include <cstdint>
#include <map>
#include <utility>

namespace lumivane {

struct ClientApi::Core {
    Core(platform::SecureStore& storage, NativeVpn vpn) : storage(storage), vpn(vpn) {}

    platform::SecureStore& storage;
    NativeVpn vpn;
    // The one installation-id lookup every caller shares; reset after a failure so the next caller
    // starts a new one.
    std::optional<Completer<std::string>> installation;
    // The current credentials record, or empty when signed out; compared by pointer identity
    // throughout.
    CredentialsRecord session;
    // The renewal every 401 joins; reset by a requester after awaiting it, and only while it is
    // still that same renewal.
    std::optional<Completer<>> refreshing;
    // Store writes queued here land in queue order; a reader waits for earlier writes by queueing
    // an empty step.
    SerialChain writes;
    // Incremented by each save and clear; a queued session write whose number is no longer current
    // does nothing.
    std::uint64_t generation = 0;
    RevokedCallback onRevoked;
};

namespace {

using CorePtr = std::shared_ptr<ClientApi::Core>;

// Messages raised on this side; accountChanged is thrown whenever the current record changed while
// a step was awaited.
constexpr const char* accountChanged = "Аккаунт изменился. Повторите действие.";
constexpr const char* signInAgain = "Войдите заново";
constexpr const char* renewalUnusable = "Не удалось обновить вход. Повторите попытку.";
constexpr const char* renewalRetried = "Не удалось обновить вход. Повторим автоматически.";
constexpr const char* hostFailed =
    "Не удалось связаться с сервисом Lumivane. Проверьте интернет и повторите попытку.";
constexpr const char* moduleUnavailable =
    "Не удалось запустить сетевой модуль Lumivane. Перезапустите приложение и повторите попытку.";
constexpr const char* unreadableAnswer = "Не удалось получить ответ Lumivane. Повторите попытку.";
constexpr const char* savedSessionUnreadable =
    "Не удалось восстановить вход. Повторите вход по email.";

// Maps the backend's "error" codes to messages ready to show; the table is a function-local
// static, built on the first call.
const std::map<std::string, std::string>& errorMessages() {
    static const std::map<std::string, std::string> messages = {
        {"invalid_or_pending", "Код неверный, истёк или ссылка ещё не подтверждена"},
        {"rate_limited", "Слишком много попыток. Подождите перед повтором"},
        {"unauthorized", "Войдите заново"},
        {"wireguard_other_slot_owned", "На этом устройстве уже занят другой конфиг. Отключите VPN "
                                       "и освободите прежний слот."},
        {"wireguard_device_busy", "Конфиг занят другим устройством. Отключите WireGuard на нём и "
                                  "освободите конфиг, затем попробуйте снова."},
        {"wireguard_binding_changed",
         "Назначение конфига изменилось. Обновите список и повторите действие."},
        {"wireguard_installation_required",
         "Для привязки конфига войдите в аккаунт заново на этом устройстве."},
        {"temporarily_unavailable", "Сервер временно недоступен"},
        {"email_unavailable", "Не удалось отправить письмо"},
        {"slow_down", "Подождите перед повтором"},
        {"invalid_request", "Проверьте email или код и повторите попытку"},
        {"account_unavailable", "Не удалось загрузить аккаунт. Повторите вход"},
        {"invalid_credentials", "Неверный email или пароль"},
        {"password_unavailable", "Вход по паролю временно недоступен. Используйте код из письма"},
        {"invalid_deletion_confirmation", "Код неверный, истёк или уже использован. Проверьте "
                                          "письмо или запросите новый код."},
        {"verified_email_required",
         "Для удаления сначала подтвердите email аккаунта на сайте Lumivane."},
        {"deletion_unavailable",
         "Удаление временно недоступно. Аккаунт сохранён. Повторите позже."},
    };
    return messages;
}

using wireguard_records::textField;

// Returns a copy of object[key], or null JSON when `object` is not an object or lacks the key, so
// two missing fields compare equal.
Json fieldOf(const Json& object, const char* key) {
    if (!object.is_object())
        return Json();
    const auto it = object.find(key);
    return it == object.end() ? Json() : *it;
}

// ^[A-Za-z0-9_-]{43}$
bool isIdentifier(const std::string& text) {
    // The length must be exactly 43 and every character from the base64url alphabet; an empty
    // string fails on length.
    if (text.size() != 43)
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Only failures of these two paths may get renewalRetried or keep the session state in the
// ApiError.
bool isRenewalPath(const std::string& path) {
    return path == endpoints::authRefresh || path == endpoints::authReconcile;
}

bool endedSession(const std::optional<std::string>& state) {
    return state && (*state == "revoked" || *state == "expired");
}

// Picks the message in this order: a renewal-path "unauthorized" whose session has not ended, a
// busy device with a name, a known code, then a generic text with the status; for example an
// unknown code at 503 gives the generic text with "503".
ApiError failedAnswer(const std::string& path, int status, const Json& body) {
    const auto code = textField(body, "error");
    const auto sessionState = textField(body, "session_state");
    const auto deviceName = textField(body, "device_name");
    std::string message;
    if (isRenewalPath(path) && code == "unauthorized" && !endedSession(sessionState)) {
        message = renewalRetried;
    } else if (code == "wireguard_device_busy" && deviceName) {
        message = "Конфиг занят устройством «" + *deviceName +
                  "». Отключите WireGuard на нём и освободите конфиг, затем попробуйте снова.";
    } else if (const auto known = code ? errorMessages().find(*code) : errorMessages().end();
               known != errorMessages().end()) {
        message = known->second;
    } else {
        message = "Ошибка сервера (" + std::to_string(status) + ")";
    }
    std::optional<std::string> state;
    // The state is kept only for renewal paths and only when revoked or expired, which refresh
    // reads as final.
    if (isRenewalPath(path) && endedSession(sessionState))
        state = sessionState;
    return ApiError(message, status, code, state);
}

// True when `record` is the current record itself, or carries a device_id equal to the current
// one's; so a renewed record for the same device still counts, while one without device_id matches
// only by identity.
bool currentDeviceSession(const ClientApi::Core& core, const CredentialsRecord& record) {
    if (!core.session || !record)
        return false;
    if (record == core.session)
        return true;
    if (!record->is_object() || !record->contains("device_id"))
        return false;
    return fieldOf(*record, "device_id") == fieldOf(*core.session, "device_id");
}

template <typename Fn> QCoro::Task<void> queueWrite(const CorePtr& core, Fn action) {
    return core->writes.run(std::move(action));
}

// An empty step; queued, it completes once every write queued before it has landed.
QCoro::Task<void> nothing() {
    co_return;
}

// Runs in its turn in the write chain; `notedDevice` is the device of the record that was current
// when the save was queued.
QCoro::Task<void> writeSession(CorePtr core, std::uint64_t generation, CredentialsRecord record,
                               Json notedDevice) {
    // A later save or clear took over while this write waited; writing now would bring back
    // replaced credentials.
    if (core->generation != generation)
        co_return;
    if (fieldOf(*record, "device_id") != notedDevice) {
        // The WireGuard account cache belongs to the previous device's registration.
        auto removed = core->storage.remove(store_keys::wireguardAccount);
        co_await std::move(removed);
    }
    auto written = core->storage.write(store_keys::session, QString::fromStdString(record->dump()));
    co_await std::move(written);
}

// Bumps the generation before queueing and makes `record` current only if no save or clear came
// after it; for example save at 5, then clear at 6: the write skips and the session stays empty.
QCoro::Task<void> saveRecord(CorePtr core, CredentialsRecord record) {
    const Json notedDevice = core->session ? fieldOf(*core->session, "device_id") : Json();
    const std::uint64_t generation = ++core->generation;
    auto queued = queueWrite(core, [core, generation, record, notedDevice] {
        return writeSession(core, generation, record, notedDevice);
    });
    co_await std::move(queued);
    if (core->generation == generation)
        core->session = record;
}

// Deletes the session, the renewal marker and the WireGuard cache in that order; if one removal
// throws, the later ones are not attempted.
QCoro::Task<void> removeCredentials(CorePtr core) {
    auto session = core->storage.remove(store_keys::session);
    co_await std::move(session);
    auto pending = core->storage.remove(store_keys::pendingRefresh);
    co_await std::move(pending);
    auto wireguard = core->storage.remove(store_keys::wireguardAccount);
    co_await std::move(wireguard);
}

// Forgets the record in memory at once and bumps the generation first, so any save still queued
// skips its write and never becomes current.
QCoro::Task<void> clearCredentials(CorePtr core) {
    ++core->generation;
    core->session.reset();
    auto queued = queueWrite(core, [core] { return removeCredentials(core); });
    co_await std::move(queued);
}

// Waits for queued writes, then reads; when a save or clear happened meanwhile or nothing is
// stored, the current record is left as is. Text that is not a JSON object fails with FormatError.
QCoro::Task<void> loadCredentials(CorePtr core) {
    const std::uint64_t generation = core->generation;
    auto drained = queueWrite(core, [] { return nothing(); });
    co_await std::move(drained);
    auto reading = core->storage.read(store_keys::session);
    const std::optional<QString> saved = co_await std::move(reading);
    if (core->generation != generation || !saved)
        co_return;
    Json record;
    try {
        record = readJson(saved->toStdString());
    } catch (const Json::exception&) {
        throw FormatError(savedSessionUnreadable);
    }
    if (!record.is_object())
        throw FormatError(savedSessionUnreadable);
    core->session = std::make_shared<const Json>(std::move(record));
}

// Runs in the write chain; if the record changed before its turn the marker is not written, since
// it would name a replaced refresh token.
QCoro::Task<void> writePendingRefresh(CorePtr core, CredentialsRecord old, QString marker) {
    if (core->session != old)
        throw ApiError(accountChanged, 0);
    auto written = core->storage.write(store_keys::pendingRefresh, marker);
    co_await std::move(written);
}

// Removes the marker only while `answer` is still current, so a marker written for a later record
// stays in place.
QCoro::Task<void> removePendingRefresh(CorePtr core, CredentialsRecord answer) {
    if (core->session != answer)
        co_return;
    auto removed = core->storage.remove(store_keys::pendingRefresh);
    co_await std::move(removed);
}

// Declared ahead because renew calls requestIn, and requestIn reaches renew through joinRenewal.
QCoro::Task<Json> requestIn(CorePtr core, std::string path, std::string method,
                            std::optional<Json> body, bool authenticated, bool retry);

// The request id of a renewal started for this refresh token and never confirmed, so the
// backend recognises the repeat; a fresh one otherwise.
std::string pendingRequestId(const std::optional<QString>& saved, const std::string& fingerprint) {
    if (!saved)
        return randomSecret();
    try {
        const Json marker = readJson(saved->toStdString());
        const auto savedPrint = textField(marker, "fingerprint");
        const auto id = textField(marker, "request_id");
        // The saved id is reused only when its fingerprint matches the digest of the refresh token
        // being renewed now.
        if (savedPrint == fingerprint && id)
            return *id;
    } catch (const Json::exception&) {
        // A damaged marker counts as no renewal pending.
    }
    return randomSecret();
}

QCoro::Task<void> renew(CorePtr core, CredentialsRecord old) {
    // A record without a refresh token renews with an empty one, which is still digested and sent.
    const std::string refreshToken = textField(*old, "refresh_token").value_or(std::string());
    const std::string fingerprint = digest(refreshToken);
    auto reading = core->storage.read(store_keys::pendingRefresh);
    const std::optional<QString> saved = co_await std::move(reading);
    const std::string requestId = pendingRequestId(saved, fingerprint);

    Json marker = Json::object();
    marker["fingerprint"] = fingerprint;
    marker["request_id"] = requestId;
    const QString markerText = QString::fromStdString(marker.dump());
    // The marker is stored before the request goes out, so a renewal cut off after sending finds
    // the same request id next time.
    auto recorded = queueWrite(
        core, [core, old, markerText] { return writePendingRefresh(core, old, markerText); });
    co_await std::move(recorded);
    if (core->session != old)
        throw ApiError(accountChanged, 0);

    Json body = Json::object();
    body["refresh_token"] = refreshToken;
    body["request_id"] = requestId;
    Json answer;
    std::exception_ptr refusal;
    try {
        // Sent without a token; the backend identifies the session by the refresh token in the
        // body.
        auto renewal = requestIn(core, endpoints::authRefresh, "POST", body, false, true);
        answer = co_await std::move(renewal);
    } catch (const ApiError& e) {
        refusal = std::current_exception();
        // Only a plain "unauthorized" may be a lost rotation; an ended session is final.
        const bool plain = e.status == 401 && e.error == "unauthorized" && !e.sessionState;
        // Any other failure, or a plain one after the record was replaced, propagates unchanged.
        if (!plain || core->session != old)
            throw;
    }

    // Reconcile with the same request id, but only when the stored installation id and the
    // record's device id are both 43-character identifiers; otherwise the original refusal is
    // rethrown.
    if (refusal) {
        auto installationRead = core->storage.read(store_keys::installationId);
        const std::optional<QString> installation = co_await std::move(installationRead);
        const auto deviceId = textField(*old, "device_id");
        if (!installation || !isIdentifier(installation->toStdString()) || !deviceId ||
            !isIdentifier(*deviceId))
            std::rethrow_exception(refusal);
        Json reconcile = Json::object();
        reconcile["device_id"] = *deviceId;
        reconcile["installation_id"] = installation->toStdString();
        reconcile["request_id"] = requestId;
        auto reconciled = requestIn(core, endpoints::authReconcile, "POST", reconcile, false, true);
        answer = co_await std::move(reconciled);
    }

    if (core->session != old)
        throw ApiError(accountChanged, 0);
    const auto accessToken = textField(answer, "access_token");
    const auto newRefreshToken = textField(answer, "refresh_token");
    const auto answerDevice = textField(answer, "device_id");
    // The answer must name the same device as the old record and carry non-empty access and
    // refresh tokens; anything else is renewalUnusable.
    if (!answerDevice || Json(*answerDevice) != fieldOf(*old, "device_id") || !accessToken ||
        accessToken->empty() || !newRefreshToken || newRefreshToken->empty())
        throw ApiError(renewalUnusable, 0);

    const CredentialsRecord record = std::make_shared<const Json>(std::move(answer));
    auto saving = saveRecord(core, record);
    co_await std::move(saving);
    // A save or clear queued after this one overtook it, so the renewal is not the current record.
    if (core->session != record)
        throw ApiError(accountChanged, 0);

    try {
        auto confirmed =
            queueWrite(core, [core, record] { return removePendingRefresh(core, record); });
        co_await std::move(confirmed);
    } catch (...) {
        logSwallowed(logStore(), "removing the renewal marker", std::current_exception());
        // The renewal is stored; a marker left behind names the old refresh token and is never
        // reused for the new one.
    }
}

// Wraps renew for the shared renewal. Only a 401 "unauthorized" with a revoked or expired state,
// while the old record is still current, clears the credentials and calls the revocation callback;
// the original failure is rethrown in every failing case.
QCoro::Task<void> refresh(CorePtr core) {
    const CredentialsRecord old = core->session;
    if (!old)
        throw ApiError(signInAgain, 401);
    std::exception_ptr failure;
    bool ended = false;
    try {
        auto renewal = renew(core, old);
        co_await std::move(renewal);
    } catch (const ApiError& e) {
        failure = std::current_exception();
        ended = e.status == 401 && e.error == "unauthorized" && endedSession(e.sessionState);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (ended && core->session == old) {
        try {
            auto cleared = clearCredentials(core);
            co_await std::move(cleared);
            // The callback is copied into a local, so dropping it with dispose during the await
            // leaves this call intact.
            if (const ClientApi::RevokedCallback callback = core->onRevoked) {
                auto reacted = callback();
                co_await std::move(reacted);
            }
        } catch (...) {
            logSwallowed(logApi(), "reacting to the ended session", std::current_exception());
            // The caller learns of the revocation itself; a store or screen failure on the way
            // must not replace it.
        }
    }
    std::rethrow_exception(failure);
}

// Started without being awaited; its outcome reaches the waiting requests only through the shared
// completer.
QCoro::Task<void> runRenewal(CorePtr core, Completer<> renewal) {
    try {
        auto work = refresh(core);
        co_await std::move(work);
        renewal.complete();
    } catch (...) {
        renewal.fail(std::current_exception());
    }
}

// Concurrent 401s share one renewal: a running one is returned, otherwise a new one is stored and
// started. It is not reset here; the awaiting requesters reset it.
Completer<> joinRenewal(const CorePtr& core) {
    if (core->refreshing)
        return *core->refreshing;
    Completer<> renewal;
    core->refreshing = renewal;
    runRenewal(core, renewal);
    return renewal;
}

QCoro::Task<Json> requestIn(CorePtr core, std::string path, std::string method,
                            std::optional<Json> body, bool authenticated, bool retry) {
    CredentialsRecord used;
    std::optional<std::string> token;
    // Unauthenticated calls, or authenticated ones while signed out, go without a token.
    if (authenticated) {
        used = core->session;
        if (used)
            token = textField(*used, "access_token");
    }
    std::optional<std::string> encoded;
    if (body)
        encoded = body->dump();

    ControlResponse response;
    try {
        auto sent = core->vpn.control(path, method, encoded, token);
        response = co_await std::move(sent);
    } catch (const ChannelError&) {
        throw ApiError(hostFailed, 0);
    } catch (const NotImplementedError&) {
        // The host has no handler for the channel or does not know "controlRequest".
        throw ApiError(moduleUnavailable, 0);
    }

    // One retry at most: the repeat passes retry=false, so a second 401 becomes an ordinary failed
    // answer.
    if (response.status == 401 && authenticated && retry && core->session) {
        // The record used was replaced by another device's registration while the call was under
        // way.
        if (!currentDeviceSession(*core, used))
            throw ApiError(accountChanged, 0);
        // If the token changed meanwhile, another renewal already finished and the call is simply
        // repeated with the new token.
        if (textField(*core->session, "access_token") == token) {
            const Completer<> renewal = joinRenewal(core);
            std::exception_ptr failure;
            try {
                co_await renewal;
            } catch (...) {
                failure = std::current_exception();
            }
            // Reset only when it is still the renewal awaited here, so a newer one started
            // meanwhile is not dropped.
            if (core->refreshing && core->refreshing->sameAs(renewal))
                core->refreshing.reset();
            if (failure)
                std::rethrow_exception(failure);
        }
        if (!currentDeviceSession(*core, used))
            throw ApiError(accountChanged, 0);
        auto repeated = requestIn(core, path, method, body, true, false);
        co_return co_await std::move(repeated);
    }

    // An empty body gives an empty object; a body that is not a JSON object fails with
    // unreadableAnswer even on a success status.
    Json decoded = Json::object();
    if (!response.body.empty()) {
        bool parsed = true;
        try {
            decoded = readJson(response.body);
        } catch (const Json::exception&) {
            parsed = false;
        }
        if (!parsed || !decoded.is_object())
            throw ApiError(unreadableAnswer, response.status);
    }
    // Statuses below 400 succeed; for example a 204 with an empty body yields {}.
    if (response.status < 400)
        co_return decoded;
    throw failedAnswer(path, response.status, decoded);
}

// A stored valid id is reused; a missing or malformed one is replaced by a fresh secret that is
// written back before it is returned.
QCoro::Task<std::string> loadInstallation(CorePtr core) {
    auto reading = core->storage.read(store_keys::installationId);
    const std::optional<QString> saved = co_await std::move(reading);
    if (saved && isIdentifier(saved->toStdString()))
        co_return saved->toStdString();
    const std::string fresh = randomSecret();
    auto written = core->storage.write(store_keys::installationId, QString::fromStdString(fresh));
    co_await std::move(written);
    co_return fresh;
}

QCoro::Task<void> runInstallation(CorePtr core, Completer<std::string> result) {
    try {
        auto loading = loadInstallation(core);
        result.complete(co_await std::move(loading));
    } catch (...) {
        result.fail(std::current_exception());
    }
}

// Every caller awaits the same completer, so concurrent first calls create only one id.
QCoro::Task<std::string> installationIn(CorePtr core) {
    if (!core->installation) {
        Completer<std::string> started;
        core->installation = started;
        runInstallation(core, started);
    }
    const Completer<std::string> shared = *core->installation;
    try {
        co_return co_await shared;
    } catch (...) {
        // A store that failed once is asked again by the next caller instead of failing forever.
        if (core->installation && core->installation->sameAs(shared))
            core->installation.reset();
        throw;
    }
}

// Signed out: only clears. Otherwise unregisters the record's device with retry allowed, remembers
// any failure and still clears, then rethrows.
QCoro::Task<void> logoutIn(CorePtr core) {
    const CredentialsRecord captured = core->session;
    if (!captured) {
        auto cleared = clearCredentials(core);
        co_await std::move(cleared);
        co_return;
    }
    std::exception_ptr failure;
    try {
        const std::string deviceId = textField(*captured, "device_id").value_or(std::string());
        auto unregistered =
            requestIn(core, endpoints::device(deviceId), "DELETE", std::nullopt, true, true);
        co_await std::move(unregistered);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a renewal during the call the record differs but names the same device; if a different
    // device's record became current, nothing is cleared.
    if (core->session == captured || currentDeviceSession(*core, captured)) {
        auto cleared = clearCredentials(core);
        co_await std::move(cleared);
    }
    if (failure)
        std::rethrow_exception(failure);
}

constexpr const char* badWireGuardConfiguration = "Некорректная конфигурация WireGuard.";

// A cache is returned only when it is a JSON object whose owner equals `device`; unreadable text
// or another owner counts as nothing cached.
std::optional<Json> readWireGuardCache(const std::optional<QString>& saved,
                                       const std::string& device) {
    if (!saved)
        return std::nullopt;
    try {
        Json cache = readJson(saved->toStdString());
        if (cache.is_object() && textField(cache, "owner") == device)
            return cache;
    } catch (const Json::exception&) {
        // Unreadable: as if nothing were cached.
    }
    return std::nullopt;
}

QCoro::Task<std::optional<Json>> wireGuardCacheIn(CorePtr core) {
    // Captured before the awaits so a session replaced while reading gives nothing rather than
    // another device's cache.
    const CredentialsRecord session = core->session;
    const auto device = session ? textField(*session, "device_id") : std::nullopt;
    if (!device)
        co_return std::nullopt;
    auto drained = queueWrite(core, [] { return nothing(); });
    co_await std::move(drained);
    auto reading = core->storage.read(store_keys::wireguardAccount);
    const std::optional<QString> saved = co_await std::move(reading);
    if (core->session != session)
        co_return std::nullopt;
    co_return readWireGuardCache(saved, *device);
}

// Whether the cached list shows `slot` available and held by no other device.
bool listedAvailable(const Json& cache, const std::string& slot) {
    const Json profiles = fieldOf(cache, "profiles");
    if (!profiles.is_array())
        return false;
    for (const Json& profile : profiles) {
        if (wireguard_records::idText(profile, "id") != slot ||
            textField(profile, "state") != std::optional<std::string>("available"))
            continue;
        if (textField(fieldOf(profile, "ownership"), "state") != std::optional<std::string>("busy"))
            return true;
    }
    return false;
}

// Runs in the write chain. Starts from the stored cache for this device, or a fresh {"owner":
// device}, and writes only while `session` is still current, checked both before and after the
// read.
QCoro::Task<void> writeWireGuardCache(CorePtr core, CredentialsRecord session,
                                      WireGuardCacheUpdate update) {
    if (!session || core->session != session)
        co_return;
    const auto device = textField(*session, "device_id");
    if (!device)
        co_return;
    auto reading = core->storage.read(store_keys::wireguardAccount);
    const std::optional<QString> saved = co_await std::move(reading);
    Json cache = readWireGuardCache(saved, *device).value_or(Json{{"owner", *device}});
    Json configurations = fieldOf(cache, "configurations");
    if (!configurations.is_object())
        configurations = Json::object();

    // A new list replaces the old one and keeps only configurations of slots it lists as
    // available; for example configurations for 3 and 7 with a list showing only 3 available keep
    // just 3.
    if (update.profiles) {
        cache["profiles"] = *update.profiles;
        Json kept = Json::object();
        if (update.profiles->is_array()) {
            for (const Json& profile : *update.profiles) {
                const auto id = wireguard_records::idText(profile, "id");
                if (id && textField(profile, "state") == std::optional<std::string>("available") &&
                    configurations.contains(*id))
                    kept[*id] = configurations[*id];
            }
        }
        configurations = kept;
    }
    // Both are needed; one without the other is ignored. The size limit counts UTF-16 code units
    // of the QString.
    if (update.profileId && update.configuration) {
        if (!wireguard_records::isCanonicalSlot(*update.profileId) ||
            QString::fromStdString(*update.configuration).size() > 65536)
            throw FormatError(badWireGuardConfiguration);
        // Checked against the list as it stands after this same update, so a list and
        // configuration passed together are judged together.
        if (update.requireListedProfile && !listedAvailable(cache, *update.profileId))
            co_return;
        configurations[*update.profileId] = *update.configuration;
    }
    cache["configurations"] = configurations;
    if (core->session != session)
        co_return;
    auto writing =
        core->storage.write(store_keys::wireguardAccount, QString::fromStdString(cache.dump()));
    co_await std::move(writing);
}

} // namespace

// The Core lives in a shared pointer so coroutines still running can hold it after this object is
// destroyed.
ClientApi::ClientApi(platform::SecureStore& storage, NativeVpn vpn)
    : core_(std::make_shared<Core>(storage, vpn)) {}

ClientApi::~ClientApi() = default;

QCoro::Task<Json> ClientApi::request(std::string path, std::string method, std::optional<Json> body,
                                     bool authenticated, bool retry) {
    return requestIn(core_, std::move(path), std::move(method), std::move(body), authenticated,
                     retry);
}

QCoro::Task<void> ClientApi::load() {
    return loadCredentials(core_);
}

QCoro::Task<void> ClientApi::save(Json record) {
    return saveRecord(core_, std::make_shared<const Json>(std::move(record)));
}

QCoro::Task<void> ClientApi::clear() {
    return clearCredentials(core_);
}

QCoro::Task<std::string> ClientApi::installationId() {
    return installationIn(core_);
}

QCoro::Task<void> ClientApi::logout() {
    return logoutIn(core_);
}

QCoro::Task<std::optional<Json>> ClientApi::wireGuardCache() {
    return wireGuardCacheIn(core_);
}

QCoro::Task<void> ClientApi::cacheWireGuard(CredentialsRecord session,
                                            WireGuardCacheUpdate update) {
    // Copied into a local so the queued lambda holds its own reference to the Core.
    CorePtr core = core_;
    auto queued = queueWrite(
        core, [core, session, update] { return writeWireGuardCache(core, session, update); });
    co_await std::move(queued);
}

bool ClientApi::isCurrentDeviceSession(const CredentialsRecord& record) const {
    return currentDeviceSession(*core_, record);
}

CredentialsRecord ClientApi::session() const {
    return core_->session;
}

void ClientApi::setOnRevoked(RevokedCallback callback) {
    core_->onRevoked = std::move(callback);
}

// Only the callback is dropped; queued writes and running requests still complete.
void ClientApi::dispose() {
    core_->onRevoked = nullptr;
}

} // namespace lumivane
