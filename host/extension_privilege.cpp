#include "extension_privilege.h"

#include "common/async.h"
#include "common/json.h"

#include <QProcess>
#include <QTimer>

#include <memory>

namespace lumivane {
namespace {

const QString privilegeUnknown = QStringLiteral("unknown");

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
    Completer<bool> ended;
    QObject::connect(process.get(), &QProcess::finished, process.get(),
                     [ended](int code, QProcess::ExitStatus status) mutable {
                         ended.complete(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [ended](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart)
                             ended.complete(false);
                     });
    QTimer::singleShot(limit, process.get(), [ended]() mutable { ended.complete(false); });
    process->start();
    const bool succeeded = co_await ended;
    if (!succeeded) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        co_return std::nullopt;
    }
    co_return process->readAllStandardOutput();
}

// The command's answer as a map; an empty one when there is none or it is not a map.
Json privilegeAnswer(const std::optional<QByteArray>& output) {
    if (!output)
        return Json::object();
    const Json answer = Json::parse(output->begin(), output->end(), nullptr, false);
    return answer.is_object() ? answer : Json::object();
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
    const Json answer = privilegeAnswer(output);
    const Json state = answer.value("state", Json());
    if (state == "enabled" || state == "required")
        co_return QString::fromStdString(state.get<std::string>());
    co_return privilegeUnknown;
}

QCoro::Task<std::optional<bool>> ExtensionPrivilege::request() const {
    const auto program = commandsProgram();
    if (!program)
        co_return std::nullopt;
    auto running = runner_(*program, QStringLiteral("--request-permission"), limits_.request);
    const auto output = co_await std::move(running);
    const Json answer = privilegeAnswer(output);
    co_return answer.value("granted", Json()) == Json(true);
}

} // namespace lumivane
