/*
 * Drives macOS system-extension requests: activate submits an activation and reports its outcome
 * through a callback or an awaited task, and probe submits a properties request that answers
 * "enabled", "required" or "unknown". The activator is the delegate of each request it makes,
 * through self_, a non-owning handle reset in the destructor. One activation is tracked at a time
 * by activationRequest_, pending_ and answered_, while any number of probes wait in probes_, keyed
 * by request address. A single-shot timer per request gives up when the system stays silent, so no
 * caller waits for ever.
 */
#include "direct_extension_activator.h"

#include "common/async.h"
#include "platform/bundle_version.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace lumivane {

namespace {

namespace errs = platform::system_extension_errors;

// Also the answer to an activate called while another is still pending.
const char* const approvalMessage = "Разрешите Lumivane в открывшихся настройках macOS.";
const char* const notFoundMessage =
    "Не удалось найти VPN-расширение Lumivane. Установите актуальную версию приложения.";
const char* const newerInstalledMessage =
    "Установите актуальную версию Lumivane: расширение на этом Mac новее приложения.";
const char* const restartMessage =
    "Перезагрузите Mac, чтобы завершить установку расширения Lumivane.";
const char* const generalMessage =
    "macOS не удалось установить VPN-расширение Lumivane. Повторите подключение или установите "
    "актуальную версию приложения.";
const char* const cancelledMessage =
    "Установка VPN-расширения отменена. Подключитесь снова, чтобы повторить.";
const char* const authorisationMessage =
    "Разрешите сетевое расширение Lumivane в системных настройках macOS и подключитесь снова.";
const char* const locationMessage =
    "macOS не разрешила включить VPN из запущенной копии Lumivane. Полностью завершите приложение "
    "через меню Lumivane → «Выйти из приложения». В Finder нажмите Cmd+Shift+G, введите "
    "/Applications и откройте Lumivane оттуда. Если приложения там нет, перенесите его из DMG в "
    "эту папку.";

const QString enabledState = QStringLiteral("enabled");
const QString requiredState = QStringLiteral("required");
const QString unknownState = QStringLiteral("unknown");

// Only errors of the system-extension domain are told apart. Codes without their own message are
// shown as a number inside the text, and errors of any other domain get the general message.
std::string failureMessage(const platform::SystemExtensionError& error) {
    if (error.domain != platform::systemExtensionErrorDomain)
        return generalMessage;
    switch (error.code) {
    case errs::requestCancelled:
    case errs::requestSuperseded:
        return cancelledMessage;
    case errs::authorisationRequired:
        return authorisationMessage;
    case errs::unsupportedParentLocation:
        return locationMessage;
    default:
        return "macOS не удалось установить VPN-расширение Lumivane (код " +
               std::to_string(error.code) + "). Установите актуальную версию приложения.";
    }
}

// What an awaiting task gets when its callback is destroyed without being called (the
// activator went away first): an activation fails with the general message, a probe knows
// nothing. So no caller waits for ever.
void dropped(Completer<void>& answer) {
    answer.fail(host_errors::activationError(generalMessage));
}
void dropped(Completer<QString>& answer) {
    answer.complete(unknownState);
}

// Shared between the awaiting task and the callback. When the callback is destroyed without ever
// being called, this is the last owner to go, and its destructor posts dropped() so the task still
// ends.
template <typename T> struct AwaitedAnswer {
    Completer<T> answer;
    ~AwaitedAnswer() {
        if (answer.isCompleted())
            return;
        // Posted: the destruction may happen inside the activator's own destructor.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [answer = answer]() mutable { dropped(answer); },
            Qt::QueuedConnection);
    }
};

} // namespace

DirectExtensionActivator::DirectExtensionActivator(Submit submit, BundleLookup bundles,
                                                   Limits limits, QObject* parent)
    : QObject(parent), submit_(std::move(submit)), bundles_(std::move(bundles)), limits_(limits),
      // Not an owner: requests hold it weakly, and it expires when the activator goes.
      self_(static_cast<platform::SystemExtensionRequestDelegate*>(this),
            [](platform::SystemExtensionRequestDelegate*) {}) {}

DirectExtensionActivator::DirectExtensionActivator(platform::SystemExtensionManager& manager,
                                                   Limits limits, QObject* parent)
    : DirectExtensionActivator(
          [&manager](std::shared_ptr<platform::SystemExtensionRequest> request) {
              manager.submitRequest(std::move(request));
          },
          [&manager](const QString& identifier) { return manager.bundle(identifier); }, limits,
          parent) {}

// Expires the handle first, while the activator is still whole.
DirectExtensionActivator::~DirectExtensionActivator() {
    self_.reset();
}

void DirectExtensionActivator::activate(const QString& identifier, Completion completion) {
    if (pending_) {
        if (completion)
            completion(host_errors::activationError(approvalMessage));
        return;
    }
    // A missing lookup, a bundle under another identifier, or one without a usage description all
    // count as not found, and nothing is submitted.
    const auto bundle = bundles_ ? bundles_(identifier) : std::nullopt;
    if (!bundle || bundle->identifier != identifier || bundle->usageDescription.isEmpty()) {
        if (completion)
            completion(host_errors::activationError(notFoundMessage));
        return;
    }

    // State is set before submit_ so that any delegate answer is matched against
    // activationRequest_.
    completion_ = std::move(completion);
    pending_ = true;
    answered_ = false;
    auto request = platform::SystemExtensionRequest::activation(identifier);
    activationRequest_ = request;
    request->setDelegate(self_);

    std::weak_ptr<platform::SystemExtensionRequest> watched = request;
    // If neither decideReplacement nor needsApproval has answered within firstAnswer, the
    // activation fails with the general message. A request already finished or failed no longer
    // matches activationRequest_, so the timer does nothing.
    QTimer::singleShot(limits_.firstAnswer, this, [this, watched] {
        const auto current = watched.lock();
        if (!current || current != activationRequest_ || answered_)
            return;
        activationRequest_.reset();
        pending_ = false;
        complete(host_errors::activationError(generalMessage));
    });

    submit_(std::move(request));
}

QCoro::Task<void> DirectExtensionActivator::activate(QString identifier) {
    auto awaited = std::make_shared<AwaitedAnswer<void>>();
    const Completer<void> answer = awaited->answer;
    activate(identifier, [awaited](std::optional<HostError> error) {
        if (error)
            awaited->answer.fail(*error);
        else
            awaited->answer.complete();
    });
    // Drops the local reference so the callback holds the only one; a refusal has already
    // completed the answer before this line.
    awaited.reset();
    co_await answer;
}

void DirectExtensionActivator::probe(const QString& identifier, ProbeCallback callback) {
    auto request = platform::SystemExtensionRequest::properties(identifier);
    // Probes may overlap; each is removed from the map when it is answered, so a late timer or
    // delegate call for it finds no entry.
    probes_[request.get()] = {request, std::move(callback)};
    request->setDelegate(self_);

    std::weak_ptr<platform::SystemExtensionRequest> watched = request;
    QTimer::singleShot(limits_.probeAnswer, this, [this, watched] {
        if (const auto unanswered = watched.lock())
            answerProbe(*unanswered, unknownState);
    });

    submit_(std::move(request));
}

QCoro::Task<QString> DirectExtensionActivator::probe(QString identifier) {
    auto awaited = std::make_shared<AwaitedAnswer<QString>>();
    const Completer<QString> answer = awaited->answer;
    probe(identifier, [awaited](QString state) { awaited->answer.complete(std::move(state)); });
    awaited.reset();
    co_return co_await answer;
}

// Probes reach here too; only the current activation changes state. Example: 2.0 installed against
// a 1.9 replacement compares positive, so the request is cancelled and the activation fails; equal
// or older versions are replaced.
platform::ReplacementDecision
DirectExtensionActivator::decideReplacement(const platform::SystemExtensionRequest& request,
                                            const platform::ExtensionProperties& installed,
                                            const platform::ExtensionProperties& replacement) {
    const bool current = &request == activationRequest_.get();
    if (current)
        answered_ = true;
    if (compareVersions(installed.bundleVersion, replacement.bundleVersion) > 0) {
        if (current) {
            pending_ = false;
            complete(host_errors::activationError(newerInstalledMessage));
        }
        return platform::ReplacementDecision::cancel;
    }
    return platform::ReplacementDecision::replace;
}

// Unlike the other answers, this leaves pending_ and activationRequest_ set; only finished or
// failed clear them.
void DirectExtensionActivator::needsApproval(const platform::SystemExtensionRequest& request) {
    if (&request != activationRequest_.get())
        return;
    answered_ = true;
    // The request stays open until the user decides; meanwhile new activations are refused.
    complete(host_errors::activationError(approvalMessage));
}

void DirectExtensionActivator::finished(const platform::SystemExtensionRequest& request,
                                        platform::ActivationOutcome outcome) {
    // A probe that finishes without delivering properties answers "unknown". A probe already
    // answered by foundProperties is no longer in the map, so the call falls through and is
    // ignored as not the activation.
    if (probes_.count(&request) != 0) {
        answerProbe(request, unknownState);
        return;
    }
    if (&request != activationRequest_.get())
        return;
    activationRequest_.reset();
    pending_ = false;
    // Any outcome other than completing after a restart counts as success.
    if (outcome == platform::ActivationOutcome::completesAfterRestart)
        complete(host_errors::activationError(restartMessage));
    else
        complete(std::nullopt);
}

void DirectExtensionActivator::failed(const platform::SystemExtensionRequest& request,
                                      const platform::SystemExtensionError& error) {
    if (probes_.count(&request) != 0) {
        // Only "extension not found" proves the extension is absent and needs installing; any
        // other failure leaves its state unknown.
        const bool notInstalled = error.domain == platform::systemExtensionErrorDomain &&
                                  error.code == errs::extensionNotFound;
        answerProbe(request, notInstalled ? requiredState : unknownState);
        return;
    }
    if (&request != activationRequest_.get())
        return;
    activationRequest_.reset();
    pending_ = false;
    complete(host_errors::activationError(failureMessage(error)));
}

void DirectExtensionActivator::foundProperties(
    const platform::SystemExtensionRequest& request,
    const std::vector<platform::ExtensionProperties>& properties) {
    // An empty list, or only disabled or uninstalling installations, gives "required".
    const bool enabled =
        std::any_of(properties.begin(), properties.end(), [](const auto& installation) {
            return installation.enabled && !installation.uninstalling;
        });
    answerProbe(request, enabled ? enabledState : requiredState);
}

// decideReplacement reads a positive result as the installed bundle being newer.
int DirectExtensionActivator::compareVersions(const QString& left, const QString& right) {
    return platform::compareBundleVersions(left, right);
}

void DirectExtensionActivator::complete(std::optional<HostError> outcome) {
    // Moved out and cleared before the call, so a later complete() for the same activation reaches
    // nobody, and a callback that starts a new activate keeps its own completion.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion)
        completion(std::move(outcome));
}

void DirectExtensionActivator::answerProbe(const platform::SystemExtensionRequest& request,
                                           const QString& state) {
    const auto it = probes_.find(&request);
    if (it == probes_.end())
        return;
    ProbeCallback callback = std::move(it->second.second);
    // Erased before the callback runs, so each probe is answered once even if the callback probes
    // again.
    probes_.erase(it);
    if (callback)
        callback(state);
}

} // namespace lumivane
