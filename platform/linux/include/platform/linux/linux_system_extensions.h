#pragma once

#include "platform/system_extensions.h"

#include <QObject>
#include <QString>

#include <optional>

namespace lumivane::platform {

// Reads an extension bundle's information file below `installRoot`
// ("<installRoot>/Contents/Library/SystemExtensions/<identifier>.systemextension/Info.json").
// None when the file is missing, is not a JSON object, or names no executable file that exists
// inside the bundle. Values of the wrong type read as empty texts; the executable must stay
// inside the bundle folder.
std::optional<ExtensionBundle> readExtensionBundle(const QString& installRoot,
                                                   const QString& identifier);

// The app's own folder beside the running program: "<prefix>/lib/lumivane" for
// "<prefix>/bin/lumivane", where the extension bundles sit under "Contents/". The same layout
// holds in the build tree.
QString defaultInstallRoot();

// On Linux nothing has to be approved: activating an extension checks its bundle and records
// the activated bundle version in a small file of the user's data folder (replaced atomically),
// so the next activation of a newer bundle is a replacement. The installed bundle is what runs,
// so the record always follows it: an older bundle than the record (an older package installed
// over a newer one) is activated without a replacement question. Properties report the recorded
// activations. Every answer is posted to the event loop of the thread that made the manager.
class LinuxSystemExtensionManager final : public SystemExtensionManager {
public:
    // `stateFile` empty: "system-extensions.json" in the user's data folder.
    explicit LinuxSystemExtensionManager(QString installRoot = defaultInstallRoot(),
                                         QString stateFile = {});
    ~LinuxSystemExtensionManager() override;

    void submitRequest(std::shared_ptr<SystemExtensionRequest> request) override;
    std::optional<ExtensionBundle> bundle(const QString& identifier) const override;

    // The recorded bundle version of an activated extension.
    std::optional<QString> activatedVersion(const QString& identifier) const;

private:
    void activate(const std::shared_ptr<SystemExtensionRequest>& request);
    void reportProperties(const std::shared_ptr<SystemExtensionRequest>& request);

    QString installRoot_;
    QString stateFile_;
    // Answers are posted through this object so that none arrives after the manager is gone.
    QObject context_;
};

} // namespace lumivane::platform
