/*
 * Simulates the extension system in memory. Bundles the app ships, extensions already installed
 * and one-shot activation scripts are kept in maps keyed by identifier. submitRequest keeps each
 * request and, unless answers are manual, posts it to the event loop, where activations go through
 * runActivation and properties requests through answerProperties. Every answer reaches the
 * request's delegate through a report method, which skips the call when the request has no
 * delegate. A completed activation records the bundle's version in installed_, and later
 * activations compare against it.
 */
#include "platform/fake/fake_system_extensions.h"

namespace lumivane::platform {

FakeActivationScript FakeActivationScript::failingWith(int code) {
    FakeActivationScript script;
    script.end = End::failure;
    script.error = {systemExtensionErrorDomain, code, "scripted failure"};
    return script;
}

FakeSystemExtensionManager::FakeSystemExtensionManager() = default;
FakeSystemExtensionManager::~FakeSystemExtensionManager() = default;

void FakeSystemExtensionManager::addBundle(ExtensionBundle bundle) {
    // The identifier is copied before the bundle is moved into the map; a bundle with the same
    // identifier is replaced.
    const QString identifier = bundle.identifier;
    bundles_[identifier] = std::move(bundle);
}

void FakeSystemExtensionManager::removeBundle(const QString& identifier) {
    bundles_.erase(identifier);
}

std::optional<ExtensionBundle> FakeSystemExtensionManager::bundle(const QString& identifier) const {
    const auto it = bundles_.find(identifier);
    if (it == bundles_.end())
        return std::nullopt;
    return it->second;
}

void FakeSystemExtensionManager::setInstalled(ExtensionProperties properties) {
    const QString identifier = properties.identifier;
    installed_[identifier] = std::move(properties);
}

std::optional<ExtensionProperties>
FakeSystemExtensionManager::installed(const QString& identifier) const {
    const auto it = installed_.find(identifier);
    if (it == installed_.end())
        return std::nullopt;
    return it->second;
}

void FakeSystemExtensionManager::scriptActivation(const QString& identifier,
                                                  FakeActivationScript script) {
    // Replaces any script not yet used for this identifier.
    scripts_[identifier] = std::move(script);
}

void FakeSystemExtensionManager::submitRequest(std::shared_ptr<SystemExtensionRequest> request) {
    // A null request is ignored; any other is kept in requests_, even in manual mode.
    if (!request)
        return;
    requests_.push_back(request);
    if (manual_)
        return;
    // Queued so the answer comes after submitRequest returns. The lambda holds the request's
    // shared_ptr, and posting to context_ drops the call if this object is destroyed first.
    QMetaObject::invokeMethod(
        &context_,
        [this, request] {
            if (request->kind() == SystemExtensionRequest::Kind::activation)
                runActivation(request);
            else
                answerProperties(request);
        },
        Qt::QueuedConnection);
}

void FakeSystemExtensionManager::runActivation(
    const std::shared_ptr<SystemExtensionRequest>& request) {
    const QString identifier = request->identifier();
    FakeActivationScript script;
    // The script is used once. It is taken out before the bundle check, so an activation that
    // fails for lack of a bundle still uses it up. Without a script, the default one completes.
    if (const auto it = scripts_.find(identifier); it != scripts_.end()) {
        script = it->second;
        scripts_.erase(it);
    }
    const auto found = bundle(identifier);
    if (!found) {
        reportFailure(*request, {systemExtensionErrorDomain,
                                 system_extension_errors::extensionNotFound, "no such bundle"});
        return;
    }
    // The replacement question is asked only when an installed version differs from the bundle's;
    // an equal version goes straight to the end.
    if (const auto current = installed(identifier);
        current && current->bundleVersion != found->version) {
        const ExtensionProperties replacement{identifier, found->version, false, false, false};
        // Without a delegate the decision is cancel, and the failure report then reaches nobody.
        if (reportReplacement(*request, *current, replacement) == ReplacementDecision::cancel) {
            reportFailure(*request,
                          {systemExtensionErrorDomain, system_extension_errors::requestCancelled,
                           "replacement cancelled"});
            return;
        }
    }

    // The end captures the request, a copy of the script and the bundle's version by value, so it
    // can run later from the event loop without relying on this call's locals.
    auto end = [this, request, script, version = found->version] {
        switch (script.end) {
        case FakeActivationScript::End::completed:
            // A completed activation installs the bundle's version; the two ends record different
            // flags on the properties.
            installed_[request->identifier()] = {request->identifier(), version, true, false,
                                                 false};
            reportFinished(*request, ActivationOutcome::completed);
            break;
        case FakeActivationScript::End::completesAfterRestart:
            installed_[request->identifier()] = {request->identifier(), version, false, true,
                                                 false};
            reportFinished(*request, ActivationOutcome::completesAfterRestart);
            break;
        case FakeActivationScript::End::failure:
            reportFailure(*request, script.error);
            break;
        case FakeActivationScript::End::noAnswer:
            break;
        }
    };
    // With approval first, needsApproval is reported now and the end is posted as its own event,
    // so a test sees the two separately.
    if (script.approvalFirst) {
        reportApprovalNeeded(*request);
        // The user approves later: the end comes as a separate event.
        QMetaObject::invokeMethod(&context_, end, Qt::QueuedConnection);
    } else {
        end();
    }
}

void FakeSystemExtensionManager::answerProperties(
    const std::shared_ptr<SystemExtensionRequest>& request) {
    // While set, the request is dropped with no answer at all.
    if (propertiesUnanswered_)
        return;
    std::vector<ExtensionProperties> properties;
    // The answer lists one properties entry when the extension is installed, and none otherwise.
    if (const auto current = installed(request->identifier()))
        properties.push_back(*current);
    reportProperties(*request, properties);
}

ReplacementDecision
FakeSystemExtensionManager::reportReplacement(const SystemExtensionRequest& request,
                                              const ExtensionProperties& installed,
                                              const ExtensionProperties& replacement) {
    if (auto delegate = request.delegate())
        return delegate->decideReplacement(request, installed, replacement);
    // No delegate means cancel.
    return ReplacementDecision::cancel;
}

void FakeSystemExtensionManager::reportApprovalNeeded(const SystemExtensionRequest& request) {
    if (auto delegate = request.delegate())
        delegate->needsApproval(request);
}

void FakeSystemExtensionManager::reportFinished(const SystemExtensionRequest& request,
                                                ActivationOutcome outcome) {
    if (auto delegate = request.delegate())
        delegate->finished(request, outcome);
}

void FakeSystemExtensionManager::reportFailure(const SystemExtensionRequest& request,
                                               const SystemExtensionError& error) {
    if (auto delegate = request.delegate())
        delegate->failed(request, error);
}

void FakeSystemExtensionManager::reportProperties(
    const SystemExtensionRequest& request, const std::vector<ExtensionProperties>& properties) {
    if (auto delegate = request.delegate())
        delegate->foundProperties(request, properties);
}

} // namespace lumivane::platform
