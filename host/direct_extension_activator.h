#pragma once

#include "host_error.h"
#include "platform/system_extensions.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lumivane {

struct ExtensionActivationLimits {
    // A properties request without an answer by then is "unknown".
    std::chrono::milliseconds probeAnswer{std::chrono::seconds(8)};

    // An activation that has had no answer of any kind by then fails with the general
    // message and no longer blocks the next one. Once the system has asked for approval the
    // request waits for the user as long as it takes.
    std::chrono::milliseconds firstAnswer{std::chrono::seconds(60)};
};

// Activates a tunnel extension and turns every answer of the extension system into success or
// one Russian sentence the app can show (a HostError of domain "LumivaneSetup", code 71), and
// asks whether an extension is already enabled without activating it. Lives on the main thread:
// the extension system answers there, and the probe timers run there.
class DirectExtensionActivator final : public QObject,
                                       public platform::SystemExtensionRequestDelegate {
public:
    // How requests reach the extension system.
    using Submit = std::function<void(std::shared_ptr<platform::SystemExtensionRequest>)>;
    // The extension bundles shipped inside the application.
    using BundleLookup = std::function<std::optional<platform::ExtensionBundle>(const QString&)>;
    // No error when the extension is active; else the activation error.
    using Completion = std::function<void(std::optional<HostError>)>;
    // "enabled", "required" or "unknown".
    using ProbeCallback = std::function<void(QString)>;

    using Limits = ExtensionActivationLimits;

    DirectExtensionActivator(Submit submit, BundleLookup bundles, Limits limits = {},
                             QObject* parent = nullptr);
    // Submits to and reads bundles from `manager`, which must outlive the activator.
    explicit DirectExtensionActivator(platform::SystemExtensionManager& manager, Limits limits = {},
                                      QObject* parent = nullptr);
    ~DirectExtensionActivator() override;

    // The completion is called at most once, on the main thread; before this returns when the
    // activation is refused at once. It is not called when the activator is destroyed first.
    void activate(const QString& identifier, Completion completion);
    // The same, awaited: returns when the extension is active, throws the activation's
    // HostError otherwise. When the activator is destroyed first the task fails with the general
    // activation error rather than waiting for ever.
    QCoro::Task<void> activate(QString identifier);

    // The callback is called exactly once, on the main thread, never before this returns.
    void probe(const QString& identifier, ProbeCallback callback);
    // The same, awaited; "unknown" when the activator is destroyed first.
    QCoro::Task<QString> probe(QString identifier);

    // An activation has been submitted and the system has not reported its end.
    bool isPending() const { return pending_; }

    // Answers of the extension system.
    platform::ReplacementDecision
    decideReplacement(const platform::SystemExtensionRequest& request,
                      const platform::ExtensionProperties& installed,
                      const platform::ExtensionProperties& replacement) override;
    void needsApproval(const platform::SystemExtensionRequest& request) override;
    void finished(const platform::SystemExtensionRequest& request,
                  platform::ActivationOutcome outcome) override;
    void failed(const platform::SystemExtensionRequest& request,
                const platform::SystemExtensionError& error) override;
    void foundProperties(const platform::SystemExtensionRequest& request,
                         const std::vector<platform::ExtensionProperties>& properties) override;

    // Bundle versions compared as numbers where both have digits at the same place, so "10" is
    // greater than "9" and "1.10" greater than "1.9". Negative, zero or positive.
    static int compareVersions(const QString& left, const QString& right);

private:
    void complete(std::optional<HostError> outcome);
    void answerProbe(const platform::SystemExtensionRequest& request, const QString& state);

    Submit submit_;
    BundleLookup bundles_;
    Limits limits_;
    // Handed to requests as their delegate; reset first on destruction so that no answer
    // reaches a half-destroyed activator.
    std::shared_ptr<platform::SystemExtensionRequestDelegate> self_;

    Completion completion_;
    std::shared_ptr<platform::SystemExtensionRequest> activationRequest_;
    bool pending_ = false;
    bool answered_ = false;
    std::map<const platform::SystemExtensionRequest*,
             std::pair<std::shared_ptr<platform::SystemExtensionRequest>, ProbeCallback>>
        probes_;
};

} // namespace lumivane
