#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// System extensions: the tunnel extensions ship inside the application and must be activated
// (and approved by the user) before a tunnel can use them. A request is handed to a manager;
// every answer comes back to the request's delegate on the main thread, later, through the event
// loop (never from inside the submitting call).
namespace lumivane::platform {

// Domain of the failures the extension system itself reports; failures of any other domain come
// from elsewhere (a broken install tree, a file that cannot be written, ...).
inline constexpr const char* systemExtensionErrorDomain = "SystemExtensionErrorDomain";

// Codes of that domain that callers tell apart. Other codes exist (8: the extension's signature
// is not valid, ...) and are reported as they are.
namespace system_extension_errors {
inline constexpr int unknown = 1;
inline constexpr int unsupportedParentLocation = 3;
inline constexpr int extensionNotFound = 4;
inline constexpr int invalidSignature = 8;
inline constexpr int requestCancelled = 11;
inline constexpr int requestSuperseded = 12;
inline constexpr int authorisationRequired = 13;
} // namespace system_extension_errors

struct SystemExtensionError {
    std::string domain;
    int code = 0;
    std::string message;
};

// An extension bundle inside the application as its information file ("Info.json") describes
// it. Missing keys are empty texts; the caller decides what it requires.
struct ExtensionBundle {
    QString path;             // the ".systemextension" folder, absolute
    QString identifier;       // "CFBundleIdentifier"
    QString version;          // "CFBundleVersion"
    QString usageDescription; // "NSSystemExtensionUsageDescription"
    QString executable;       // "CFBundleExecutable" resolved inside `path`, absolute
    // "LumivanePrivilegeCommands": the executable answers "--permission-status" and
    // "--request-permission" about a privilege it needs beyond its activation.
    bool privilegeCommands = false;
};

// One installation of an extension as the system knows it.
struct ExtensionProperties {
    QString identifier;
    QString bundleVersion;
    bool enabled = false;
    bool awaitingApproval = false;
    bool uninstalling = false;
};

enum class ReplacementDecision { cancel, replace };

enum class ActivationOutcome {
    completed,
    // The extension is in place but becomes active only after the machine restarts.
    completesAfterRestart,
};

class SystemExtensionRequest;

// Receives the answers to a request, always on the main thread.
class SystemExtensionRequestDelegate {
public:
    virtual ~SystemExtensionRequestDelegate() = default;

    // Activation only: another version of the extension is installed; replace it or cancel.
    virtual ReplacementDecision decideReplacement(const SystemExtensionRequest& request,
                                                  const ExtensionProperties& installed,
                                                  const ExtensionProperties& replacement) = 0;
    // Activation only: the user has to approve the extension in the desktop's settings. The
    // request stays open; its end is reported later by `finished` or `failed`.
    virtual void needsApproval(const SystemExtensionRequest& request) = 0;
    virtual void finished(const SystemExtensionRequest& request, ActivationOutcome outcome) = 0;
    virtual void failed(const SystemExtensionRequest& request,
                        const SystemExtensionError& error) = 0;
    // Properties requests only: every installation of the extension that the system knows.
    virtual void foundProperties(const SystemExtensionRequest& request,
                                 const std::vector<ExtensionProperties>& properties) = 0;
};

// A request about one extension. Requests are compared by identity (the same object), so a late
// answer to an abandoned request is never taken for a newer one.
class SystemExtensionRequest {
    struct Key {};

public:
    enum class Kind { activation, properties };

    static std::shared_ptr<SystemExtensionRequest> activation(QString identifier) {
        return std::make_shared<SystemExtensionRequest>(Key{}, Kind::activation,
                                                        std::move(identifier));
    }
    static std::shared_ptr<SystemExtensionRequest> properties(QString identifier) {
        return std::make_shared<SystemExtensionRequest>(Key{}, Kind::properties,
                                                        std::move(identifier));
    }

    // Only through the two functions above.
    SystemExtensionRequest(Key, Kind kind, QString identifier)
        : kind_(kind), identifier_(std::move(identifier)) {}

    Kind kind() const { return kind_; }
    const QString& identifier() const { return identifier_; }

    // The delegate is held weakly: once it is gone, answers to this request are dropped.
    void setDelegate(std::weak_ptr<SystemExtensionRequestDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<SystemExtensionRequestDelegate> delegate() const { return delegate_.lock(); }

private:
    Kind kind_;
    QString identifier_;
    std::weak_ptr<SystemExtensionRequestDelegate> delegate_;
};

class SystemExtensionManager {
public:
    virtual ~SystemExtensionManager() = default;

    // Starts working on `request`; its answers reach its delegate later on the main thread.
    virtual void submitRequest(std::shared_ptr<SystemExtensionRequest> request) = 0;

    // The extension bundle with this identifier shipped inside the application, read from
    // "Contents/Library/SystemExtensions/<identifier>.systemextension/Info.json"; none when the
    // bundle is missing or does not load (no readable JSON object, or no executable file).
    virtual std::optional<ExtensionBundle> bundle(const QString& identifier) const = 0;
};

} // namespace lumivane::platform
