#include "standin_channel.h"

#include "common/extension_contract.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <cstdlib>
#include <variant>

namespace lumivane::standin {
namespace {

namespace contract = extension_contract;

} // namespace

std::optional<QByteArray> environmentKnob(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void writePidFile(const char* variable) {
    if (const auto pidFile = environmentKnob(variable)) {
        // A file that cannot be opened is skipped without any report.
        QFile file(QString::fromLocal8Bit(*pidFile));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(QCoreApplication::applicationPid()));
    }
}

StandInChannel::StandInChannel(QLocalSocket& socket, std::string knobPrefix, const char* logName,
                               DirectRequestSettings requestSettings)
    : HostChannel(socket, logName), knobPrefix_(std::move(knobPrefix)),
      requests_(std::move(requestSettings)) {
    // The host going away quits the application with status 0.
    QObject::connect(&socket, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit);
}

std::optional<QByteArray> StandInChannel::knob(const char* name) const {
    return environmentKnob((knobPrefix_ + name).c_str());
}

void StandInChannel::endBroken(int status) {
    QCoreApplication::exit(status);
}

void StandInChannel::handle(frames::HostFrame& frame) {
    if (auto* starting = std::get_if<frames::StartFrame>(&frame)) {
        start(starting->configuration);
    } else if (std::holds_alternative<frames::StopFrame>(frame)) {
        // toInt yields 0 for text that is not a number, so a malformed STOP_DELAY_MS quits at
        // once.
        const int delay = knob("STOP_DELAY_MS").value_or("0").toInt();
        QTimer::singleShot(delay, qApp, &QCoreApplication::quit);
    } else if (auto* sent = std::get_if<frames::MessageFrame>(&frame)) {
        // Only presence counts: SILENT=0 silences answers as well.
        if (!knob("SILENT"))
            message(sent->id, sent->data);
    }
}

void StandInChannel::refuse(const std::string& why) {
    sendDisconnectError(why);
    QCoreApplication::exit(1);
}

void StandInChannel::connectLater(std::function<void()> connected) {
    reportStatus(contract::state::connecting);
    // Example: with the knob unset, "connected" follows "connecting" after 200 ms.
    const int delay = knob("CONNECT_DELAY_MS").value_or("200").toInt();
    // `this` is the timer's context, so the callback is dropped if the channel is destroyed before
    // the delay ends.
    QTimer::singleShot(delay, this, [this, connected = std::move(connected)] {
        connected();
        reportStatus(contract::state::connected);
        if (const auto crash = knob("CRASH_AFTER_MS"))
            QTimer::singleShot(crash->toInt(), [] { std::abort(); });
    });
}

void StandInChannel::performControlRequest(std::int64_t id, const Json& message,
                                           const std::string& httpMethod) {
    // The request's own "method" names the message; the HTTP method travels apart.
    Json arguments = message;
    arguments[contract::methodKey] = httpMethod;
    // The answer is sent back under the id of the message that asked for it.
    requests_.perform(arguments, [this, id](Json answer) { reply(id, answer); });
}

} // namespace lumivane::standin
