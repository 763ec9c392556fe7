#pragma once

#include "common/json.h"
#include "platform/secure_store.h"
#include "services/client_api.h"
#include "services/wireguard_runtime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// The WireGuard tab's state: the account's profiles (one per slot the service offers) and the
// ones the user added by hand, the selection, and the user's actions on them. All tunnel work
// goes through the runtime; this object owns the lists, the refresh of the account's list and
// the prefetch of its configurations. The tray reads the selection and starts or stops the
// tunnel through it as well.
//
// Hand-added profiles, private keys included, live only in the secure store. A profile's page
// identifier is "account:<slot>" or "local:<identity>".
//
// The page keeps no timer of its own: the home screen's status poll reads the tunnel's status
// every few seconds anyway and hands each reading to `takeStatus`, so the page's poll rides on
// that wake-up instead of adding its own.
class WireGuardPage : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Parts {
        WireGuardRuntime& runtime;
        ClientApi& api;
        platform::SecureStore& storage;
        // The kill-switch setting, passed to connects.
        std::function<bool()> killSwitch;
        // The app is sold on the website: tariffs with WireGuard devices are offered here.
        std::function<bool()> offerTariffs;
        // Measures the refresh delays; the steady clock when empty.
        Clock clock = {};
        // Asks which file to import: its local path, none when nothing was chosen.
        std::function<QCoro::Task<std::optional<QString>>()> chooseFile = {};
        // The home screen's refresh of everything, which a pull on the list runs first.
        std::function<QCoro::Task<void>()> refreshAll = {};
    };

    explicit WireGuardPage(Parts parts, QObject* parent = nullptr);
    ~WireGuardPage() override;

    // Loads the saved lists, refreshes and polls once; `stop` ends all of it, and whatever is
    // still under way changes nothing afterwards.
    void start();
    void stop();
    bool shown() const { return shown_; }

    const std::vector<Json>& accountProfiles() const { return accountProfiles_; }
    const std::vector<Json>& localProfiles() const { return localProfiles_; }
    const std::vector<Json>& tariffs() const { return tariffs_; }
    const Json& tunnelStatus() const { return tunnelStatus_; }
    const std::optional<std::string>& selectedId() const { return selectedId_; }
    const std::optional<std::string>& activeId() const { return activeId_; }
    const std::optional<std::string>& actionError() const { return actionError_; }
    const std::optional<std::string>& listError() const { return listError_; }
    bool actionRunning() const { return actionRunning_; }
    bool preparing() const { return preparing_; }
    bool refreshing() const { return refreshing_.has_value(); }
    bool prefetching() const { return prefetching_; }
    std::chrono::seconds refreshDelay() const { return refreshDelay_; }
    std::optional<std::string> deviceId() const;
    // The tunnel's status is anything but "disconnected".
    bool active() const;

    static std::string accountPageId(const Json& profile);
    static std::string localPageId(const Json& profile);
    // Local, or an account profile the service offers and no other device holds.
    static bool available(const Json& profile, bool local);

    // The selected profile (by `selectedId`, else the running one) and whether it is local.
    struct Selected {
        Json profile;
        bool local = false;
        std::string pageId;
    };
    std::optional<Selected> selectedProfile() const;
    std::optional<std::string> selectedProfileName() const;
    bool canConnectSelected() const;

    // Page actions: one at a time; a failure becomes `actionError`.
    QCoro::Task<void> setTunnelEnabled(bool on);
    QCoro::Task<void> select(std::string pageId);
    QCoro::Task<void> release(std::string pageId);
    QCoro::Task<void> remove(std::string pageId);
    QCoro::Task<void> importFile(QString path);
    // Asks for a file and imports it; nothing chosen changes nothing.
    QCoro::Task<void> importChosenFile();
    // The clipboard's text, or a scanned QR code's.
    QCoro::Task<void> importText(std::string text);

    // One refresh at a time; later callers wait for it.
    QCoro::Task<void> refresh(bool background = false, bool manual = false);
    // Reads the tunnel's status and goes on as `takeStatus`.
    QCoro::Task<void> poll();
    // One poll with a status read elsewhere (none when the read failed): the status and the
    // running profile are taken when they differ from what is shown, the runtime's upkeep is
    // asked for, and a list the service is still preparing is fetched again when due. Nothing
    // while the page is not shown.
    void takeStatus(const std::optional<Json>& status);
    // A pull on the list: everything the home screen refreshes, then this list at once, with
    // the preparing back-off started over.
    QCoro::Task<void> pullRefresh();
    // The app came back to the foreground.
    void resumed();
    // The signed-in device changed (sign-in, sign-out): the account's list starts over.
    void accountChanged();

Q_SIGNALS:
    void changed();

private:
    using Action = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> runAction(Action action);
    QCoro::Task<void> load();
    QCoro::Task<void> runRefresh(bool background, bool manual);
    QCoro::Task<void> prefetch(bool manual);
    QCoro::Task<std::string> fetchConfiguration(std::string slot, bool background);
    QCoro::Task<void> connectProfile(Selected chosen);
    QCoro::Task<void> doSetTunnelEnabled(bool on);
    QCoro::Task<void> doSelect(std::string pageId, std::int64_t token);
    QCoro::Task<void> doRelease(std::string pageId);
    QCoro::Task<void> doRemove(std::string pageId);
    QCoro::Task<void> doImport(std::string bytes, std::optional<std::string> name);
    QCoro::Task<void> doImportFile(QString path);
    QCoro::Task<void> doImportChosenFile();
    QCoro::Task<void> saveLocal();
    QCoro::Task<void> saveSelected(std::string pageId);
    std::optional<Selected> find(const std::string& pageId) const;
    bool sameSession(const CredentialsRecord& session) const;
    std::chrono::steady_clock::time_point now() const;
    void redraw();
    void onRuntimeChanged();

    WireGuardRuntime& runtime_;
    ClientApi& api_;
    platform::SecureStore& storage_;
    std::function<bool()> killSwitch_;
    std::function<bool()> offerTariffs_;
    Clock clock_;
    std::function<QCoro::Task<std::optional<QString>>()> chooseFile_;
    std::function<QCoro::Task<void>()> refreshAll_;

    bool shown_ = false;
    std::vector<Json> localProfiles_;
    std::vector<Json> accountProfiles_;
    std::vector<Json> tariffs_;
    Json tunnelStatus_ = Json{{"state", "disconnected"}};
    std::optional<std::string> selectedId_;
    std::optional<std::string> activeId_;
    std::optional<std::string> actionError_;
    std::optional<std::string> listError_;
    bool actionRunning_ = false;
    std::int64_t actionToken_ = 0;
    bool preparing_ = false;
    std::optional<Completer<>> refreshing_;
    bool prefetching_ = false;
    std::chrono::seconds refreshDelay_{3};
    std::chrono::steady_clock::time_point nextRefresh_{};
    std::optional<std::string> deviceId_;
    // What the runtime's listeners last saw.
    std::optional<std::string> seenClaimError_;
    bool seenReleasePending_ = false;
    QMetaObject::Connection runtimeListener_;
};

} // namespace lumivane
