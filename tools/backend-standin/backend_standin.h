#pragma once

#include "common/json.h"
#include "test_authority.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumivane::standin {

// One request as the stand-in received it; `path` is below the API base ("/auth/refresh").
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string authorization;
    std::string contentType;
    std::string body;
    // Who sent it; the control surface answers only loopback peers.
    QHostAddress peer;
};

// An answer given as is, instead of what the endpoint would compute.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// An e-mail as the stand-in "sent" it: the code and the confirmation link it carries.
struct SentMail {
    std::string email;
    std::string challengeId;
    std::string code;
    std::string link;
};

// A QR login request as shown on the device asking for it.
struct TvLogin {
    std::string userCode;
    std::string verificationUri;
    std::string deviceCode;
};

// The service's backend on loopback, over HTTPS with a certificate from an authority made at
// start: accounts with their access state, devices, login by e-mail code or link, password and
// QR, expiring tokens with rotation and repeat-safe renewals, and failures on demand.
// Everything runs on the thread that created it.
//
// A control surface below "/_standin/" (outside the API base, loopback peers only) lets a
// script do what the service's other side would: confirm an e-mail link or a QR code on
// "another device", change the account's access, revoke a device, switch password sign-in off.
class BackendStandIn : public QObject {
    Q_OBJECT

public:
    explicit BackendStandIn(QObject* parent = nullptr);
    ~BackendStandIn() override;

    // Listens on `address` (port 0 picks a free one). When `authorityPath` is given, the
    // authority's certificate is written there in PEM so other processes can trust it.
    bool start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0,
               const QString& authorityPath = {});
    void stop();

    quint16 port() const;
    // "https://127.0.0.1:<port>/api/client/v1"
    QUrl apiBase() const;
    const QSslCertificate& authority() const { return tls_.authority; }

    // Accounts and devices. A new account starts active with the default servers.
    void addAccount(const std::string& email, const std::string& password = {});
    // The code every e-mail sent from now on carries; empty: a fresh random 6-digit code each.
    void setLoginCode(const std::string& code) { loginCode_ = code; }
    // How long e-mail codes and QR requests issued from now on stay usable.
    void setLoginLifetime(std::chrono::seconds lifetime) { loginLifetime_ = lifetime; }
    // Off: "/auth/password" answers that password sign-in is unavailable.
    void setPasswordLogin(bool enabled) { passwordLogin_ = enabled; }
    // The e-mail link of a challenge (empty: the last one sent) opened elsewhere; from then on
    // a "poll" of that challenge signs in. False when there is no such live challenge.
    bool confirmEmailLink(const std::string& challengeId = {});
    // The user code of a QR request (empty: the last one) confirmed on a phone signed in as
    // `email` (empty: the current account). False when there is no such live request.
    bool confirmTvLogin(const std::string& userCode = {}, const std::string& email = {});
    std::optional<SentMail> lastMail() const { return lastMail_; }
    std::optional<TvLogin> lastTvLogin() const;
    // The account a control call means when it names none: the one signed in last, else the
    // first one added. Empty without accounts.
    std::string currentEmail() const;
    // The device signed in last, the one a control call revokes when it names none.
    std::string lastDeviceId() const { return lastDeviceId_; }
    // Replaces the account's "access" block ("/me" carries it as given).
    void setAccess(const std::string& email, Json access);
    // Merges `patch` into the account's "access" block (JSON merge patch: null removes a key).
    void patchAccess(const std::string& email, const Json& patch);
    Json access(const std::string& email) const;
    // Signs in a new device of `email` as a login would and returns the credentials record.
    Json signIn(const std::string& email, const std::string& installationId = {},
                const std::string& deviceName = "Test device");
    // A device of `email` signed in elsewhere, with no tokens here: it appears in "/devices" of
    // the account's other devices. `name` none: the list leaves "name" out; `createdAt` goes out
    // as given (milliseconds as a number, ISO text, or any other text), null: now in
    // milliseconds. Returns its id.
    std::string addDevice(const std::string& email, const std::optional<std::string>& name,
                          Json createdAt = nullptr);
    // Ends a device's registration; renewals then report `sessionState`.
    void revokeDevice(const std::string& deviceId, const std::string& sessionState = "revoked");
    bool deviceActive(const std::string& deviceId) const;
    // Lifetime of access tokens issued from now on; existing ones keep theirs.
    void setAccessLifetime(std::chrono::seconds lifetime) { accessLifetime_ = lifetime; }
    // Every access token issued so far stops working.
    void expireAccessTokens();
    void setServers(const std::string& email, Json servers);
    // The account's "connection_diagnostics" in "/me", as given; null leaves the key out.
    void setDiagnostics(const std::string& email, Json diagnostics);
    Json diagnostics(const std::string& email) const;

    // Account deletion. Codes come from the same setting as the login codes (`setLoginCode`) and
    // stay usable as long (`setLoginLifetime`).
    // Non-empty: both deletion endpoints answer {"error": error} with `status` until cleared.
    void refuseDeletion(const std::string& error, int status = 503) {
        deletionRefusal_ = error;
        deletionRefusalStatus_ = status;
    }
    // The "deadline_at" a granted deletion answers: the text given, none to leave it out.
    // Until this is called it is 30 days ahead of the request.
    void setDeletionDeadline(std::optional<std::string> deadline) {
        deletionDeadline_ = std::move(deadline);
        deletionDeadlineFixed_ = true;
    }
    // The last deletion code mailed ("link" stays empty).
    std::optional<SentMail> lastDeletionMail() const { return lastDeletionMail_; }
    // Whether a deletion of the account was granted.
    bool deletionRequested(const std::string& email) const;
    void setSubscription(const std::string& id, const std::string& content);
    // Push registration: the token a device registered last (empty: none), and whether the
    // service says pushes reach devices ("delivery_configured"; true until changed).
    std::string pushToken(const std::string& deviceId) const;
    void setPushDelivery(bool configured) { pushDelivery_ = configured; }
    // The web host's notification pictures: "/notification-assets/<kind>.png" is served from
    // `folder`/<kind>.png as "image/png"; empty (the default): none.
    void setPictureFolder(QString folder) { pictureFolder_ = std::move(folder); }

    // WireGuard slots of an account ("/wireguard" and below). Version rules, which clients may
    // rely on:
    // - A slot is free, or held by one device of the account under an ownership version: a text
    //   ("wg-" and a number) never handed out twice by one stand-in.
    // - GET "/wireguard": "account_id" (the account's number, as "/me" "id"), "state" ("ready",
    //   or "access_required" while WireGuard access is off) and "profiles": each slot with "id"
    //   (a number), "name", "location", "state" ("available" / "preparing") and "ownership"
    //   {"state": "mine" | "busy" | "free", "name" (the holder's device name, when held),
    //   "version" (when held; shown to the account's other devices as well)}.
    // - POST ".../claim" (no body) on a free available slot gives it to the caller under a new
    //   version: {"ownership": {"state": "mine", "version"}}. Claiming again what the caller
    //   holds answers the same version (a repeated claim whose answer was lost). Refusals: 404
    //   "profile_not_found" (not a slot of the account), 403 "wireguard_access_required" (access
    //   off), 409 "temporarily_unavailable" (preparing), 409 "wireguard_device_busy" with
    //   "device_name" (another device holds it), 409 "wireguard_other_slot_owned" (the caller
    //   already holds another slot).
    // - POST ".../release" {"version": text}, by any signed-in device of the account: the
    //   holder's version frees the slot, {"ownership": {"state": "free"}}; a free slot answers
    //   the same (a repeated release); a slot held under another version answers 409
    //   "wireguard_binding_changed" and stays held; 404 "profile_not_found" for a slot the
    //   account does not have; 400 "invalid_request" without a text version.
    // - GET ".../configuration": {"configuration": a valid WireGuard configuration} for an
    //   available slot of the account, else 404 "profile_not_found".
    // - A device that signs out keeps what it held: only a release with the version frees it.
    // Adds or renames a slot (decimal id); a new slot is free.
    void setWireGuardSlot(const std::string& email, const std::string& slot,
                          const std::string& name, const std::string& state = "available");
    // Gives the slot to `deviceId` under a new version (a claim made elsewhere); returns it.
    std::string holdWireGuardSlot(const std::string& email, const std::string& slot,
                                  const std::string& deviceId);
    std::optional<std::string> wireGuardHolder(const std::string& email,
                                               const std::string& slot) const;
    std::optional<std::string> wireGuardVersion(const std::string& email,
                                                const std::string& slot) const;
    // Off: claims are refused with "wireguard_access_required".
    void setWireGuardAccess(const std::string& email, bool allowed);
    // The account's number, as "/me" answers it under "id".
    std::string accountId(const std::string& email) const;
    // Updates: what "/updates" answers, as given (it need not be JSON); at first a manifest
    // without releases.
    void setUpdateManifest(std::string text) { updateManifest_ = std::move(text); }
    const std::string& updateManifest() const { return updateManifest_; }
    // A manifest by name: "none" (no releases), "offer" (one Linux release of `version` and
    // `build` for `architecture` at `url`, by default the service's package link), "broken"
    // (not JSON) or "too-large" (valid JSON of 65,537 characters). Empty for another name.
    static std::string updateManifestPreset(const std::string& name,
                                            const std::string& version = "0.2.0", int build = 2,
                                            const std::string& architecture = "amd64",
                                            const std::string& url = {});

    // Failures on demand, matched on the path below the API base.
    // The next `times` requests to `path` get `answer`.
    void answerNext(const std::string& path, ScriptedAnswer answer, int times = 1);
    // Requests to `path` are handled (state changes happen) but never answered; the
    // connection stays open until the client gives up.
    void withholdAnswers(const std::string& path, bool withhold = true);
    // Connections are accepted and read but nothing is ever answered.
    void setSilent(bool silent) { silent_ = silent; }
    // The website host the tariffs' payment addresses name.
    void setWebHost(std::string host) { webHost_ = std::move(host); }
    // What "/tariffs" lists; null: the defaults (monthly, yearly, 24-hour and 365-day tariffs,
    // one address on another host, one tariff not for sale to this account).
    void setTariffs(Json tariffs) { tariffs_ = std::move(tariffs); }
    static Json defaultTariffs(const std::string& webHost);
    // Store billing ("/billing/apple", its "/sandbox" and "/confirm"). A monthly or yearly
    // tariff is sold in the store as "online.lumivane.<code without the yearly Y>.<period>".
    // The token binding store purchases to `email`, made on first use. A confirmed transaction
    // grants the tariff's access (30 or 365 days, traffic counted afresh) once; confirming it
    // again changes nothing; a transaction bound to another account's token is refused (409
    // "apple_account_mismatch").
    // In the "Sandbox" environment confirmations leave the access as it is.
    static std::string storeProductId(const Json& tariff);
    std::string appleAccountToken(const std::string& email);
    // Changes the billing settings named in `settings` ("enabled", "purchase_allowed" as
    // booleans, "environment" as text, e.g. "Sandbox"); returns all three.
    Json configureAppleBilling(const Json& settings);

    // Whether the control surface answers `peer`.
    static bool controlAllowedFrom(const QHostAddress& peer);

    // One line per code, link, QR request and control action, as the service's mail and
    // operator would see them; also sent as `logged`.
    const std::vector<std::string>& log() const { return log_; }

    const std::vector<ReceivedRequest>& requests() const { return requests_; }
    int count(const std::string& path) const;
    void clearRequests() { requests_.clear(); }

Q_SIGNALS:
    void received(const QString& path);
    void logged(const QString& line);

private:
    class Server;
    class Connection;
    friend class Connection;

    struct WireGuardSlot {
        std::string name;
        std::string state = "available";
        std::string holder; // device id; empty: free
        std::string version;
        std::string configuration;
    };
    struct Account {
        std::string id;
        std::string password;
        std::map<std::string, WireGuardSlot> wireGuard; // by slot id
        bool wireGuardAllowed = true;
        Json access;
        Json servers;
        Json diagnostics = Json::array();
        bool deletionRequested = false;
    };
    struct Device {
        std::string id;
        std::string email;
        std::string installationId;
        std::optional<std::string> name;
        Json createdAt;                     // milliseconds since the epoch, or text
        std::optional<std::string> endedAs; // "revoked" / "expired"
    };
    struct Access {
        std::string deviceId;
        std::chrono::steady_clock::time_point expires;
    };
    struct Challenge {
        std::string email;
        std::string codeChallenge;
        std::string installationId;
        std::string deviceName;
        std::string code;
        std::chrono::steady_clock::time_point expires;
        bool linkConfirmed = false;
    };
    struct TvRequest {
        std::string deviceSecret;
        std::string userCode;
        std::string verificationUri;
        std::string installationId;
        std::chrono::steady_clock::time_point expires;
        std::optional<std::string> confirmedBy; // the e-mail of the phone that confirmed
    };

    // Returns nothing when the answer is withheld.
    std::optional<ScriptedAnswer> handle(const ReceivedRequest& request);
    ScriptedAnswer route(const ReceivedRequest& request, const Json& body);
    // The login endpoints; none when `path` is not one of them.
    std::optional<ScriptedAnswer> login(const std::string& path, const Json& body);
    ScriptedAnswer requestEmail(const Json& body);
    ScriptedAnswer verifyEmail(const Json& body);
    ScriptedAnswer password(const Json& body);
    ScriptedAnswer requestTv(const Json& body);
    ScriptedAnswer tvToken(const Json& body);
    // The account endpoints that need a signed-in caller; none when `path` is not one of them.
    std::optional<ScriptedAnswer> accountCall(const ReceivedRequest& request, const Device& caller,
                                              const Json& body);
    ScriptedAnswer requestDeletion(const Device& caller, const Json& body);
    ScriptedAnswer deleteAccount(const Device& caller, const Json& body);
    // The WireGuard endpoints; none when `path` is not one of them.
    std::optional<ScriptedAnswer> wireGuardCall(const ReceivedRequest& request,
                                                const Device& caller, const Json& body);
    Json wireGuardView(const Device& caller) const;
    // The control call "/wireguard"; none when `path` is another one.
    std::optional<ScriptedAnswer> wireGuardControl(const std::string& method,
                                                   const std::string& path, const Json& body);
    ScriptedAnswer registerPush(const Device& caller, const Json& body);
    // The control calls of devices, diagnostics and deletion; none when `path` is none of them.
    std::optional<ScriptedAnswer> accountControl(const std::string& method, const std::string& path,
                                                 const Json& body);
    // The control call "/updates"; none when `path` is another.
    std::optional<ScriptedAnswer> updatesControl(const std::string& method, const std::string& path,
                                                 const Json& body);
    // GET "/tariffs", the day-pass offer and its hide for the account `email`; none for other
    // calls.
    std::optional<ScriptedAnswer> notificationPicture(const std::string& path) const;
    std::optional<ScriptedAnswer> tariffCall(const ReceivedRequest& request,
                                             const std::string& email);
    // The control calls "/tariffs" and "/payment"; none for other paths.
    std::optional<ScriptedAnswer> tariffControl(const std::string& method, const std::string& path,
                                                const Json& body);
    // Access paid for `days` from now, as the website's payment and a confirmed store
    // purchase grant it: active, with a fresh traffic cycle. Returns the new "expires_at".
    std::string grantPaidAccess(const std::string& email, int days);
    // The store billing endpoints and their control call "/billing/apple"; none for other paths.
    std::optional<ScriptedAnswer> billingCall(const ReceivedRequest& request,
                                              const std::string& email, const Json& body);
    std::optional<ScriptedAnswer> billingControl(const std::string& method, const std::string& path,
                                                 const Json& body);
    // The control surface, for a path below "/_standin" with its query.
    ScriptedAnswer control(const ReceivedRequest& request);
    Json accountView(const std::string& email) const;
    std::string publicUrl(const std::string& path) const;
    void note(const std::string& line);
    ScriptedAnswer refresh(const Json& body);
    ScriptedAnswer reconcile(const Json& body);
    Json issue(const std::string& deviceId);
    const Device* authorised(const ReceivedRequest& request) const;

    TestAuthority tls_;
    Server* server_ = nullptr;
    std::vector<ReceivedRequest> requests_;
    std::map<std::string, std::deque<ScriptedAnswer>> scripted_;
    std::set<std::string> withheld_;
    bool silent_ = false;
    std::string webHost_ = "lumivane.online";
    Json tariffs_;
    std::set<std::string> dayPassHidden_; // accounts that asked not to see the offer again
    // The day-pass offer: off until the control turns it on, so other demos stay undisturbed.
    bool dayPassOffered_ = false;
    bool dayPassBought_ = false;      // "has_day_purchase"
    bool dayPassHideRefused_ = false; // the hide answers 503
    struct Billing {
        bool enabled = true;
        bool purchaseAllowed = true;
        std::string environment = "Production";
        std::map<std::string, std::string> tokens;    // e-mail -> app account token
        std::map<std::string, std::string> confirmed; // transaction id -> e-mail
    } billing_;

    std::map<std::string, Account> accounts_;
    int accountNumbers_ = 1000;
    int wireGuardVersions_ = 0;
    std::string firstEmail_;
    std::string lastDeviceId_;
    std::map<std::string, Device> devices_;
    std::map<std::string, Access> accessTokens_;
    std::map<std::string, std::string> refreshTokens_; // token -> device id
    // (refresh token or device id, request id) -> the answer given, so a repeated renewal gets
    // the same credentials instead of a second rotation.
    std::map<std::pair<std::string, std::string>, Json> renewals_;
    std::map<std::string, Challenge> challenges_;
    std::map<std::string, TvRequest> tvRequests_; // by device code
    std::string lastTvDeviceCode_;
    std::optional<SentMail> lastMail_;
    struct DeletionChallenge {
        std::string email;
        std::string code;
        std::chrono::steady_clock::time_point expires;
    };
    std::map<std::string, DeletionChallenge> deletionChallenges_;
    std::optional<SentMail> lastDeletionMail_;
    std::string deletionRefusal_;
    int deletionRefusalStatus_ = 503;
    std::optional<std::string> deletionDeadline_;
    bool deletionDeadlineFixed_ = false;
    std::map<std::string, std::string> subscriptions_;
    std::string updateManifest_ = R"({"schema":1,"releases":[]})";
    std::map<std::string, std::string> pushTokens_; // device id -> token
    bool pushDelivery_ = true;
    QString pictureFolder_;
    std::string loginCode_ = "123456";
    std::chrono::seconds loginLifetime_{600};
    bool passwordLogin_ = true;
    std::vector<std::string> log_;
    std::chrono::seconds accessLifetime_{3600};
};

} // namespace lumivane::standin
