#include "platform/linux/file_secure_store.h"
#include "platform/linux/keychain_secure_store.h"
#include "platform/platform.h"

#include "common/build_settings.h"

namespace lumivane::platform {
namespace {

class LinuxPlatform : public Platform {
public:
    LinuxPlatform() {
        // Decided once: switching stores while running would hide what was written before.
        if (KeychainSecureStore::available())
            store_ = std::make_unique<KeychainSecureStore>(
                QString::fromUtf8(build_settings::secureStoreService));
        else
            store_ = std::make_unique<FileSecureStore>(FileSecureStore::defaultPath());
    }

    QString name() const override { return QStringLiteral("linux"); }
    SecureStore& secureStore() override { return *store_; }

private:
    std::unique_ptr<SecureStore> store_;
};

} // namespace

std::unique_ptr<Platform> makeLinuxPlatform() {
    return std::make_unique<LinuxPlatform>();
}

} // namespace lumivane::platform
