/*
 * Carries out system-extension requests on Linux by reading bundles from an install tree and
 * recording activated versions in a JSON state file. readExtensionBundle turns an identifier into
 * a bundle folder, parses its Info.json, and accepts the bundle only when the named executable is
 * a runnable file inside it. submitRequest queues each request onto the manager's context. An
 * activation compares the bundle with the recorded version, may ask the delegate about a
 * replacement, and then records the version. A properties request reports the recorded version.
 * The delegate is fetched again before each call.
 */
#include "platform/linux/linux_system_extensions.h"

#include "platform/bundle_version.h"
#include "platform/linux/atomic_file.h"
#include "platform/secure_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

namespace lumivane::platform {

namespace {

const QString infoFileName = QStringLiteral("Info.json");
const QString versionKey = QStringLiteral("version");

// Identifiers become folder names: only reverse-DNS names, so that no identifier can reach
// outside the extensions folder.
bool isPlainIdentifier(const QString& identifier) {
    // Dot-separated labels of letters, digits and hyphens: com.example.vpn passes, while ../x and
    // a/b fail because a label cannot be empty and slashes are not allowed.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    return pattern.match(identifier).hasMatch();
}

QString textOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A value that is missing or not a string, such as a numeric version, reads as empty.
    return value.isString() ? value.toString() : QString();
}

// A missing or unreadable file, or text that does not parse to an object, gives an empty object.
QJsonObject readState(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // A damaged record only means that the next activation is not treated as a replacement.
    return document.isObject() ? document.object() : QJsonObject();
}

SystemExtensionError systemError(int code, const char* message) {
    return {systemExtensionErrorDomain, code, message};
}

} // namespace

std::optional<ExtensionBundle> readExtensionBundle(const QString& installRoot,
                                                   const QString& identifier) {
    // Checked before the identifier is joined into a path.
    if (!isPlainIdentifier(identifier))
        return std::nullopt;
    const QString bundlePath =
        QDir(installRoot)
            .absoluteFilePath(QStringLiteral("Contents/Library/SystemExtensions/") + identifier +
                              QStringLiteral(".systemextension"));
    QFile info(bundlePath + QLatin1Char('/') + infoFileName);
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(info.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    // Only the executable name is required; the other fields may be empty.
    const QString executableName = textOf(object, "CFBundleExecutable");
    if (executableName.isEmpty())
        return std::nullopt;
    // canonicalFilePath resolves links and ".." and is empty for a path that does not exist, so a
    // missing bundle or executable fails the check below.
    const QString canonicalBundle = QFileInfo(bundlePath).canonicalFilePath();
    const QFileInfo executable(QDir(bundlePath).absoluteFilePath(executableName));
    const QString canonicalExecutable = executable.canonicalFilePath();
    // The executable must be a program inside this bundle, not one reached through "..", an
    // absolute name or a link pointing elsewhere.
    if (canonicalBundle.isEmpty() || canonicalExecutable.isEmpty() ||
        !canonicalExecutable.startsWith(canonicalBundle + QLatin1Char('/')) ||
        !executable.isFile() || !executable.isExecutable())
        return std::nullopt;

    ExtensionBundle bundle;
    bundle.path = canonicalBundle;
    // The identifier comes from Info.json, not from the folder name; activate refuses a bundle
    // whose two names differ.
    bundle.identifier = textOf(object, "CFBundleIdentifier");
    bundle.version = textOf(object, "CFBundleVersion");
    bundle.usageDescription = textOf(object, "NSSystemExtensionUsageDescription");
    bundle.executable = canonicalExecutable;
    // A missing or non-boolean value reads as false.
    bundle.privilegeCommands = object.value(QLatin1String("LumivanePrivilegeCommands")).toBool();
    return bundle;
}

// The install tree sits beside the program's folder: a program in /opt/x/bin gives
// /opt/x/lib/lumivane.
QString defaultInstallRoot() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../lib/lumivane"));
}

LinuxSystemExtensionManager::LinuxSystemExtensionManager(QString installRoot, QString stateFile)
    : installRoot_(std::move(installRoot)), stateFile_(std::move(stateFile)) {
    // An empty state file name falls back to system-extensions.json in the app's data folder.
    if (stateFile_.isEmpty())
        stateFile_ = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                     QStringLiteral("/system-extensions.json");
}

LinuxSystemExtensionManager::~LinuxSystemExtensionManager() = default;

std::optional<ExtensionBundle>
LinuxSystemExtensionManager::bundle(const QString& identifier) const {
    return readExtensionBundle(installRoot_, identifier);
}

std::optional<QString>
LinuxSystemExtensionManager::activatedVersion(const QString& identifier) const {
    // The state file maps each identifier to an object with a text version; any other shape counts
    // as never activated.
    const QJsonValue entry = readState(stateFile_).value(identifier);
    if (!entry.isObject() || !entry.toObject().value(versionKey).isString())
        return std::nullopt;
    return entry.toObject().value(versionKey).toString();
}

void LinuxSystemExtensionManager::submitRequest(std::shared_ptr<SystemExtensionRequest> request) {
    if (!request)
        return;
    // The request runs on a later event-loop turn, never inside the caller. The shared pointer
    // keeps the request alive until then, and because context_ is a member, requests not yet run
    // are dropped along with the manager.
    QMetaObject::invokeMethod(
        &context_,
        [this, request] {
            if (request->kind() == SystemExtensionRequest::Kind::activation)
                activate(request);
            else
                reportProperties(request);
        },
        Qt::QueuedConnection);
}

void LinuxSystemExtensionManager::activate(const std::shared_ptr<SystemExtensionRequest>& request) {
    const QString& identifier = request->identifier();
    const auto found = bundle(identifier);
    // Also refused when Info.json names a different identifier from the one the folder was found
    // under.
    if (!found || found->identifier != identifier) {
        if (auto delegate = request->delegate())
            delegate->failed(*request, systemError(system_extension_errors::extensionNotFound,
                                                   "extension bundle not found"));
        return;
    }

    // The bundle in the install tree is what runs: a record newer than it only remembers a
    // package that has since been replaced by an older one, and follows the bundle without a
    // question. Only a newer bundle is a replacement the delegate decides on.
    if (const auto installed = activatedVersion(identifier);
        installed && compareBundleVersions(*installed, found->version) < 0) {
        // A recorded 1.2 against a bundle of 1.3 reaches here and asks the delegate. A recorded
        // 1.3 against a bundle of 1.2 or 1.3 is overwritten without asking. Without a delegate,
        // nothing decides, and the request ends with no report.
        auto delegate = request->delegate();
        if (!delegate)
            return;
        // The two property sets differ only in the third field: true for the recorded version,
        // false for the bundle's version.
        const ExtensionProperties existing{identifier, *installed, true, false, false};
        const ExtensionProperties replacement{identifier, found->version, false, false, false};
        if (delegate->decideReplacement(*request, existing, replacement) ==
            ReplacementDecision::cancel) {
            // The delegate is fetched again because deciding may have dropped it.
            if (auto still = request->delegate())
                still->failed(*request, systemError(system_extension_errors::requestCancelled,
                                                    "replacement cancelled"));
            return;
        }
    }

    // The whole file is read again and rewritten, keeping other identifiers' entries; a damaged
    // file is replaced by one holding only this entry.
    QJsonObject state = readState(stateFile_);
    state.insert(identifier, QJsonObject{{versionKey, found->version}});
    try {
        // The state folder may not exist before the first activation.
        const QString dir = QFileInfo(stateFile_).absolutePath();
        if (!QDir().mkpath(dir))
            throw SecureStoreError("cannot create " + dir.toStdString());
        // Compact JSON is written with mode 0600.
        const QByteArray bytes = QJsonDocument(state).toJson(QJsonDocument::Compact);
        writeFileAtomically(
            QFile::encodeName(stateFile_).toStdString(),
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600);
    } catch (const std::exception& e) {
        // Not the extension system's own failure: reported in a domain of its own.
        if (auto delegate = request->delegate())
            delegate->failed(*request, {"LumivaneLinuxExtensions", 1, e.what()});
        return;
    }
    // Completion is reported only after the version has been recorded.
    if (auto delegate = request->delegate())
        delegate->finished(*request, ActivationOutcome::completed);
}

void LinuxSystemExtensionManager::reportProperties(
    const std::shared_ptr<SystemExtensionRequest>& request) {
    auto delegate = request->delegate();
    if (!delegate)
        return;
    // When nothing is recorded the list stays empty, so a delegate that is present still hears
    // back, with no properties.
    std::vector<ExtensionProperties> properties;
    if (const auto version = activatedVersion(request->identifier()))
        properties.push_back({request->identifier(), *version, true, false, false});
    delegate->foundProperties(*request, properties);
}

} // namespace lumivane::platform
