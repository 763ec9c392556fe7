#pragma once

#include "platform/system_extensions.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane::platform {

// How the fake extension system answers the next activation of an extension.
struct FakeActivationScript {
    enum class End {
        completed,
        completesAfterRestart,
        failure,  // reports `error`
        noAnswer, // never reports an end
    };

    // Asks for the user's approval before the end is reported.
    bool approvalFirst = false;
    End end = End::completed;
    SystemExtensionError error{systemExtensionErrorDomain, 0, {}};

    static FakeActivationScript failingWith(int code);
};

// A stateful extension system for tests and the fake platform. Extensions become installed when
// an activation completes; an activation of an extension whose installed version differs from
// its bundle asks the delegate first and fails with "request cancelled" (11) when told to
// cancel. Answers are posted to the event loop, as the real system's are. Tests may instead
// answer by hand: every submitted request is kept, and the `report...` calls deliver answers
// to any of them directly.
class FakeSystemExtensionManager final : public SystemExtensionManager {
public:
    FakeSystemExtensionManager();
    ~FakeSystemExtensionManager() override;

    void submitRequest(std::shared_ptr<SystemExtensionRequest> request) override;
    std::optional<ExtensionBundle> bundle(const QString& identifier) const override;

    // A bundle shipped inside the fake application.
    void addBundle(ExtensionBundle bundle);
    void removeBundle(const QString& identifier);
    // An extension the fake system already has (from an older or newer install).
    void setInstalled(ExtensionProperties properties);
    std::optional<ExtensionProperties> installed(const QString& identifier) const;

    // The next activation of `identifier` follows `script` (once); without one it completes.
    void scriptActivation(const QString& identifier, FakeActivationScript script);
    // Properties requests are never answered while set.
    void setPropertiesUnanswered(bool unanswered) { propertiesUnanswered_ = unanswered; }
    // Requests are kept but nothing is answered automatically.
    void setManualAnswers(bool manual) { manual_ = manual; }

    const std::vector<std::shared_ptr<SystemExtensionRequest>>& requests() const {
        return requests_;
    }

    // Direct answers to a request's delegate (nothing when it is gone).
    ReplacementDecision reportReplacement(const SystemExtensionRequest& request,
                                          const ExtensionProperties& installed,
                                          const ExtensionProperties& replacement);
    void reportApprovalNeeded(const SystemExtensionRequest& request);
    void reportFinished(const SystemExtensionRequest& request, ActivationOutcome outcome);
    void reportFailure(const SystemExtensionRequest& request, const SystemExtensionError& error);
    void reportProperties(const SystemExtensionRequest& request,
                          const std::vector<ExtensionProperties>& properties);

private:
    void runActivation(const std::shared_ptr<SystemExtensionRequest>& request);
    void answerProperties(const std::shared_ptr<SystemExtensionRequest>& request);

    std::map<QString, ExtensionBundle> bundles_;
    std::map<QString, ExtensionProperties> installed_;
    std::map<QString, FakeActivationScript> scripts_;
    std::vector<std::shared_ptr<SystemExtensionRequest>> requests_;
    bool propertiesUnanswered_ = false;
    bool manual_ = false;
    QObject context_;
};

} // namespace lumivane::platform
