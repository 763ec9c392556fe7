// Stands in for the VLESS packet-tunnel extension, which is built outside this system. It speaks
// the same contract over the socket the host hands it, keeps the outbound it was given, and
// changes nothing on the machine: no interface, route or DNS setting is touched. Backend
// requests are made directly, as the real extension would make them through its tunnel.
//
// Test knobs, read from the environment (never from the provider configuration, which comes
// from the app):
//   LUMIVANE_STANDIN_CONNECT_DELAY_MS  time from "connecting" to "connected" (default 200)
//   LUMIVANE_STANDIN_REFUSE_RECONNECT  refuse every server switch with this text
//   LUMIVANE_STANDIN_SILENT            answer no provider message at all
//   LUMIVANE_STANDIN_BLOCKED           report "blocked" with this reason
//   LUMIVANE_STANDIN_CRASH_AFTER_MS    abort this long after connecting
//   LUMIVANE_STANDIN_PIDFILE           write the process id to this file

#include "common/extension_contract.h"
#include "common/json.h"
#include "direct_request.h"
#include "platform/linux/extension_frames.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

using lumivane::Json;
namespace contract = lumivane::extension_contract;
namespace frames = lumivane::platform::frames;

std::optional<QByteArray> knob(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

bool validOutbound(const Json& configuration) {
    const Json outbound = configuration.value(contract::key::outbound, Json());
    return outbound.is_object() &&
           outbound.value("protocol", Json()) == Json(contract::vless::outboundProtocol);
}

class StandInTunnel : public QObject {
public:
    explicit StandInTunnel(QLocalSocket& socket) : socket_(socket) {
        QObject::connect(&socket_, &QLocalSocket::readyRead, this, [this] { read(); });
        QObject::connect(&socket_, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit);
    }

private:
    void send(const Json& frame) {
        socket_.write(frames::encode(frame));
        socket_.flush();
    }

    void reportStatus(const char* status) { send(Json{{"type", "status"}, {"status", status}}); }

    void read() {
        reader_.append(socket_.readAll());
        while (auto frame = reader_.next())
            handle(*frame);
        if (reader_.broken())
            QCoreApplication::exit(2);
    }

    void handle(const Json& frame) {
        const std::string type = frame.value("type", std::string());
        if (type == "start")
            start(frame.value("configuration", Json()));
        else if (type == "stop")
            QCoreApplication::quit();
        else if (type == "message")
            message(frame.value("id", Json()), frame.value("data", Json()));
    }

    void start(const Json& providerConfiguration) {
        const Json configuration =
            providerConfiguration.value(contract::vless::configurationKey, Json());
        if (!configuration.is_object() || !validOutbound(configuration)) {
            send(Json{{"type", "disconnectError"},
                      {"message", "Конфигурация VPN-туннеля не подходит"}});
            socket_.waitForBytesWritten(1000);
            QCoreApplication::exit(1);
            return;
        }
        configuration_ = configuration;
        reportStatus("connecting");
        const int delay = knob("LUMIVANE_STANDIN_CONNECT_DELAY_MS").value_or("200").toInt();
        QTimer::singleShot(delay, this, [this] {
            connected_ = true;
            reportStatus("connected");
            if (const auto crash = knob("LUMIVANE_STANDIN_CRASH_AFTER_MS"))
                QTimer::singleShot(crash->toInt(), [] { std::abort(); });
        });
    }

    void reply(const Json& id, const Json& answer) {
        send(Json{{"type", "reply"}, {"id", id}, {"data", answer.dump()}});
    }

    void message(const Json& id, const Json& data) {
        if (knob("LUMIVANE_STANDIN_SILENT"))
            return;
        if (!data.is_string()) {
            send(Json{{"type", "reply"}, {"id", id}, {"data", nullptr}});
            return;
        }
        const Json message = Json::parse(data.get<std::string>(), nullptr, false);
        const std::string method =
            message.is_object() ? message.value(contract::methodKey, std::string()) : "";
        if (method == contract::message::status) {
            if (const auto reason = knob("LUMIVANE_STANDIN_BLOCKED")) {
                reply(id,
                      Json{{"state", contract::state::blocked}, {"reason", reason->toStdString()}});
            } else if (connected_) {
                reply(id, Json{{"state", contract::state::connected},
                               {"generation", generation_},
                               {"pathGeneration", pathGeneration_}});
            } else {
                reply(id, Json{{"state", contract::state::connecting}});
            }
        } else if (method == contract::message::setProtection) {
            configuration_[contract::key::killSwitch] =
                message.value(contract::key::killSwitch, false);
            reply(id, Json{{"success", true}});
        } else if (method == contract::message::reconnect) {
            if (const auto refusal = knob("LUMIVANE_STANDIN_REFUSE_RECONNECT")) {
                reply(id, Json{{"error", refusal->toStdString()}});
            } else if (!validOutbound(message)) {
                reply(id, Json{{"error", "Конфигурация сервера не подходит"}});
            } else {
                Json next = message;
                next.erase(contract::methodKey);
                configuration_ = std::move(next);
                ++generation_;
                reply(id, Json{{"success", true}});
            }
        } else if (method == contract::message::repair) {
            ++pathGeneration_;
            reply(id, Json{{"success", true}});
        } else if (method == contract::message::controlRequest) {
            // The request's own "method" names the message; the HTTP method travels apart.
            Json arguments = message;
            arguments[contract::methodKey] =
                message.value(contract::key::httpMethod, std::string("GET"));
            requests_.perform(arguments, [this, id](Json answer) { reply(id, answer); });
        } else {
            reply(id, Json{{"error", "unknown_method"}});
        }
    }

    QLocalSocket& socket_;
    frames::FrameReader reader_;
    Json configuration_ = Json::object();
    bool connected_ = false;
    std::int64_t generation_ = 1;
    std::int64_t pathGeneration_ = 1;
    lumivane::DirectRequest requests_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int descriptor = qEnvironmentVariableIntValue(frames::descriptorVariable);
    QLocalSocket socket;
    if (descriptor <= 2 || !socket.setSocketDescriptor(descriptor)) {
        std::cerr << "vless stand-in: started without the host's socket\n";
        return 2;
    }
    if (const auto pidFile = knob("LUMIVANE_STANDIN_PIDFILE")) {
        QFile file(QString::fromLocal8Bit(*pidFile));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(QCoreApplication::applicationPid()));
    }
    StandInTunnel tunnel(socket);
    return QCoreApplication::exec();
}
