#include "platform/fake/memory_secure_store.h"
#include "platform/platform.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumivane::platform {
namespace {

class FakePlatform : public Platform {
public:
    QString name() const override { return QStringLiteral("fake"); }
    SecureStore& secureStore() override { return store; }

    MemorySecureStore store;
};

} // namespace

std::unique_ptr<Platform> makeFakePlatform(const FakePlatformOptions& options) {
    auto platform = std::make_unique<FakePlatform>();
    platform->store.setLatency(options.storeLatency);
    const QString& storeSeed = options.storeSeed;
    if (!storeSeed.isEmpty()) {
        QFile file(storeSeed);
        if (!file.open(QIODevice::ReadOnly))
            throw SecureStoreError("cannot open store seed " + storeSeed.toStdString());
        QJsonParseError error{};
        const auto document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw SecureStoreError("store seed is not a JSON object: " + storeSeed.toStdString());
        const QJsonObject values = document.object();
        for (auto it = values.begin(); it != values.end(); ++it) {
            // A seed may hold documents as they are; the store keeps their text.
            const QString text =
                it.value().isString()
                    ? it.value().toString()
                    : QString::fromUtf8(QJsonDocument::fromVariant(it.value().toVariant())
                                            .toJson(QJsonDocument::Compact));
            platform->store.set(it.key(), text);
        }
    }
    return platform;
}

} // namespace lumivane::platform
