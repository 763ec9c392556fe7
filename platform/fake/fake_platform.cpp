#include "platform/fake/fake_push_messaging.h"
#include "platform/fake/fake_store_purchases.h"
#include "platform/fake/fake_system_extensions.h"
#include "platform/fake/fake_tunnel_preferences.h"
#include "platform/fake/memory_secure_store.h"
#include "platform/linux/linux_direct_network.h"
#include "platform/linux/linux_group_container.h"
#include "platform/linux/text_object.h"
#include "platform/platform.h"

#include "common/extension_contract.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace lumivane::platform {
namespace {

namespace contract = extension_contract;

// Servers on this machine count as reached directly, so a demo subscription whose servers
// listen on loopback shows real connection times.
LinuxDirectNetworkOptions loopbackOnly() {
    LinuxDirectNetworkOptions options;
    options.path = [] {
        const NetworkInterface loopback{QStringLiteral("lo"), InterfaceType::wiredEthernet};
        return NetworkPath{{loopback}, {loopback.type}};
    };
    return options;
}

class FakePlatform : public Platform {
public:
    FakePlatform() : directNetwork_(loopbackOnly()), groupContainer_(containerRoot_.path()) {}

    QString name() const override { return QStringLiteral("fake"); }
    SecureStore& secureStore() override { return store; }
    TunnelPreferences& tunnelPreferences() override { return preferences; }
    SystemExtensionManager& systemExtensions() override { return extensions; }
    LocalNotifications& notifications() override { return shown; }
    DirectNetwork& directNetwork() override { return directNetwork_; }
    GroupContainer& groupContainer() override { return groupContainer_; }
    PushMessaging& pushMessaging() override { return push; }
    bool tunnelsCarryTraffic() const override { return false; }
    bool tvStyle() const override { return tvStyle_; }
    StorePurchases* storePurchases() override { return storeDistribution_ ? &purchases : nullptr; }
    bool tvStyle_ = false;
    bool storeDistribution_ = false;

    MemorySecureStore store;
    FakeTunnelPreferences preferences;
    RecordingNotifications shown;
    FakeSystemExtensionManager extensions;
    FakePushMessaging push;
    FakeStorePurchases purchases;

private:
    LinuxDirectNetwork directNetwork_;
    // A run on the fakes leaves nothing in the user's own containers: its group folders live in
    // a temporary folder that goes with it.
    QTemporaryDir containerRoot_;
    LinuxGroupContainer groupContainer_;
};

// The seed's values: a seed in the file store's own form, text values only, is read as the file
// store reads it; any other JSON object has its documents kept as their text.
QHash<QString, QString> seedValues(const QByteArray& bytes, const QString& seed) {
    if (auto values = readTextObject(bytes))
        return std::move(*values);
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw SecureStoreError("store seed is not a JSON object: " + seed.toStdString());
    const QJsonObject object = document.object();
    QHash<QString, QString> values;
    for (auto it = object.begin(); it != object.end(); ++it) {
        values.insert(it.key(),
                      it.value().isString()
                          ? it.value().toString()
                          : QString::fromUtf8(QJsonDocument::fromVariant(it.value().toVariant())
                                                  .toJson(QJsonDocument::Compact)));
    }
    return values;
}

// A seed of saved subscriptions can run to megabytes: it is read and parsed on a worker thread
// while the window loads, as a desktop keyring answers while it does. A file that cannot be
// opened still ends the start at once.
void seedStore(MemorySecureStore& store, const QString& seed) {
    if (!QFile(seed).open(QIODevice::ReadOnly))
        throw SecureStoreError("cannot open store seed " + seed.toStdString());
    store.readInBackground([seed] {
        QFile file(seed);
        if (!file.open(QIODevice::ReadOnly))
            throw SecureStoreError("cannot open store seed " + seed.toStdString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw SecureStoreError("cannot read store seed " + seed.toStdString());
        return seedValues(bytes, seed);
    });
}

// A tunnel that connects when started (or stays connecting, or reconnecting for `reason`) and
// otherwise answers like a healthy extension.
void scriptTunnels(FakeTunnelPreferences& preferences, bool staysConnecting,
                   const std::string& reason) {
    preferences.onNewSession = [staysConnecting, reason](FakeTunnelSession& session) {
        session.statusAfterStart =
            staysConnecting ? TunnelStatus::connecting : TunnelStatus::connected;
        session.responder = [staysConnecting,
                             reason](const QByteArray& message) -> std::optional<QByteArray> {
            const Json json = Json::parse(message.begin(), message.end(), nullptr, false);
            const std::string method =
                json.is_object() ? json.value(contract::methodKey, std::string()) : "";
            Json reply = Json::object();
            if (message == contract::wireguard::statusMessage) {
                // The WireGuard extension is asked with the bare text.
                reply[contract::reply::state] =
                    staysConnecting ? contract::state::connecting : contract::state::connected;
            } else if (method == contract::message::status) {
                reply[contract::reply::state] =
                    staysConnecting ? contract::state::connecting : contract::state::connected;
                if (!reason.empty()) {
                    reply[contract::reply::state] = contract::state::reconnecting;
                    reply[contract::reply::reason] = reason;
                }
                reply[contract::reply::generation] = 1;
                reply[contract::reply::pathGeneration] = 1;
            } else if (method == contract::message::controlRequest) {
                return std::nullopt;
            } else {
                reply[contract::reply::success] = true;
            }
            return QByteArray::fromStdString(reply.dump());
        };
    };
}

// The VLESS extension as the fake application ships it.
ExtensionBundle vlessBundle() {
    ExtensionBundle bundle;
    bundle.identifier = QString::fromLatin1(contract::vless::identifier);
    bundle.version = QStringLiteral("1");
    bundle.usageDescription = QStringLiteral("Туннель VLESS");
    bundle.path = QStringLiteral("/fake/") + bundle.identifier;
    bundle.executable = bundle.path + QStringLiteral("/vless");
    return bundle;
}

// The WireGuard extension as the fake application ships it.
ExtensionBundle wireGuardBundle() {
    ExtensionBundle bundle;
    bundle.identifier = QString::fromLatin1(contract::wireguard::identifier);
    bundle.version = QStringLiteral("1");
    bundle.usageDescription = QStringLiteral("Туннель WireGuard");
    bundle.path = QStringLiteral("/fake/") + bundle.identifier;
    bundle.executable = bundle.path + QStringLiteral("/wireguard");
    return bundle;
}

// The WireGuard extension's standing with the fake extension system (see
// FakePlatformOptions::wireGuardPermission).
void scriptWireGuardPermission(FakeSystemExtensionManager& extensions, const std::string& state) {
    const ExtensionBundle bundle = wireGuardBundle();
    if (state == "required")
        return;
    if (state == "refused") {
        FakeActivationScript waits;
        waits.approvalFirst = true;
        waits.end = FakeActivationScript::End::noAnswer;
        extensions.scriptActivation(bundle.identifier, waits);
    } else if (state == "unanswered") {
        FakeActivationScript silent;
        silent.end = FakeActivationScript::End::noAnswer;
        extensions.scriptActivation(bundle.identifier, silent);
    } else if (state == "unknown") {
        extensions.setPropertiesUnanswered(true);
    } else {
        extensions.setInstalled({bundle.identifier, bundle.version, true, false, false});
    }
}

// The store's side of the demo tariffs: a product for each monthly and yearly tariff of the
// backend stand-in but the smallest yearly one, so a tariff the store does not sell is seen too.
// The store's sheet takes a moment, as a real one does.
void stockDemoStore(FakeStorePurchases& store) {
    store.catalogue = {
        {"online.lumivane.s100.month", "149,00 ₽"},
        {"online.lumivane.dad1000.month", "499,00 ₽"},
        {"online.lumivane.vad2000.month", "899,00 ₽"},
        {"online.lumivane.dad1000.year", "4 990,00 ₽"},
        {"online.lumivane.vad2000.year", "8 990,00 ₽"},
    };
    store.sheetDelay = std::chrono::milliseconds(1500);
}

} // namespace

std::unique_ptr<Platform> makeFakePlatform(const FakePlatformOptions& options) {
    auto platform = std::make_unique<FakePlatform>();
    platform->store.setLatency(options.storeLatency);
    if (!options.storeSeed.isEmpty())
        seedStore(platform->store, options.storeSeed);
    scriptTunnels(platform->preferences, options.tunnelStaysConnecting, options.tunnelReason);
    platform->tvStyle_ = options.tvStyle;
    platform->storeDistribution_ = options.storeDistribution;
    stockDemoStore(platform->purchases);
    platform->extensions.addBundle(vlessBundle());
    platform->extensions.addBundle(wireGuardBundle());
    scriptWireGuardPermission(platform->extensions, options.wireGuardPermission);
    return platform;
}

} // namespace lumivane::platform
