/*
 * Asks a tunnel extension's own executable about its extra privilege, or asks it to obtain that
 * privilege, when the bundle declares privilege commands. state and request look up the bundle's
 * executable and run it through the injected runner with one argument and a time limit. They then
 * turn the output into a state or a grant. The default runner starts a child process and returns
 * its standard output only after a zero exit.
 */
#include "extension_privilege.h"

#include "common/async.h"
#include "privilege_answer.h"

#include <QProcess>
#include <QTimer>

#include <memory>

namespace lumivane {
namespace {

// The process is let go through the event loop: its own signal resumes the task that owns it.
struct DeleteProcessLater {
    void operator()(QProcess* process) const { process->deleteLater(); }
};

QCoro::Task<std::optional<QByteArray>> runPrivilegeCommand(QString program, QString argument,
                                                           std::chrono::milliseconds limit) {
    const std::unique_ptr<QProcess, DeleteProcessLater> process(new QProcess);
    process->setProgram(program);
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // All three handlers complete the same completer: a normal exit with code 0 gives true, and a
    // failure to start or the time-out gives false.
    Completer<bool> ended;
    QObject::connect(process.get(), &QProcess::finished, process.get(),
                     [ended](int code, QProcess::ExitStatus status) mutable {
                         ended.complete(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [ended](QProcess::ProcessError error) mutable {
                         // Other errors, such as a crash, are followed by finished, which reports
                         // them as a failure.
                         if (error == QProcess::FailedToStart)
                             ended.complete(false);
                     });
    QTimer::singleShot(limit, process.get(), [ended]() mutable { ended.complete(false); });
    process->start();
    const bool succeeded = co_await ended;
    if (!succeeded) {
        // After a time-out the child may still be running, so it is killed and given up to one
        // second to end before the task returns nothing.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        co_return std::nullopt;
    }
    co_return process->readAllStandardOutput();
}

} // namespace

ExtensionPrivilege::ExtensionPrivilege(const platform::SystemExtensionManager& manager,
                                       QString identifier, Runner runner, Limits limits)
    : manager_(manager), identifier_(std::move(identifier)), runner_(std::move(runner)),
      limits_(limits) {}

ExtensionPrivilege::Runner ExtensionPrivilege::processRunner() {
    return runPrivilegeCommand;
}

std::optional<QString> ExtensionPrivilege::commandsProgram() const {
    const auto bundle = manager_.bundle(identifier_);
    // A bundle that is missing, declares no privilege commands or names no executable yields
    // nothing, so state and request answer nothing without running anything.
    if (!bundle || !bundle->privilegeCommands || bundle->executable.isEmpty())
        return std::nullopt;
    return bundle->executable;
}

QCoro::Task<std::optional<QString>> ExtensionPrivilege::state() const {
    const auto program = commandsProgram();
    if (!program)
        co_return std::nullopt;
    auto running = runner_(*program, QStringLiteral("--permission-status"), limits_.status);
    const auto output = co_await std::move(running);
    co_return privilegeStateFromOutput(output);
}

QCoro::Task<std::optional<bool>> ExtensionPrivilege::request() const {
    const auto program = commandsProgram();
    if (!program)
        co_return std::nullopt;
    auto running = runner_(*program, QStringLiteral("--request-permission"), limits_.request);
    const auto output = co_await std::move(running);
    co_return privilegeGrantedFromOutput(output);
}

} // namespace lumivane
