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
//   LUMIVANE_STANDIN_TAGFILE           write the "tag" of the outbound in use to this file
//                                      whenever it starts carrying traffic
//   LUMIVANE_STANDIN_STOP_DELAY_MS     time from "stop" to the end of the process (default 0)
//
// A host that breaks the contract (a frame or message field of the wrong type) is a broken
// peer: the stand-in ends with status 2, as it does when the framing breaks.

#include "common/extension_contract.h"
#include "common/extension_frames.h"
#include "common/json.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "direct_request.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

namespace {

using lumivane::Json;
namespace contract = lumivane::extension_contract;
namespace frames = lumivane::frames;

std::optional<QByteArray> knob(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

constexpr int brokenPeerStatus = 2;

bool validOutbound(const Json& configuration) {
    const auto outbound = configuration.find(contract::key::outbound);
    if (outbound == configuration.end() || !outbound->is_object())
        return false;
    const auto protocol = outbound->find("protocol");
    return protocol != outbound->end() && *protocol == Json(contract::vless::outboundProtocol);
}

void recordTag(const Json& configuration) {
    const auto file = knob("LUMIVANE_STANDIN_TAGFILE");
    if (!file)
        return;
    std::string tag;
    if (const auto outbound = configuration.find(contract::key::outbound);
        outbound != configuration.end() && outbound->is_object()) {
        if (const auto found = outbound->find("tag");
            found != outbound->end() && found->is_string())
            tag = found->get<std::string>();
    }
    QFile out(QString::fromLocal8Bit(*file));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QByteArray::fromStdString(tag));
}

// A message the host should never send: a field of the wrong kind, or nesting deeper than any
// frame may hold.
struct BadMessage {};

// The field when it is missing (none) or of the wanted kind; BadMessage for another kind.

std::optional<std::string> textField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_string())
        throw BadMessage{};
    return it->get<std::string>();
}

std::optional<bool> booleanField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_boolean())
        throw BadMessage{};
    return it->get<bool>();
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
        if (broken_)
            return;
        reader_.append(socket_.readAll());
        while (auto frame = reader_.next()) {
            auto read = frames::readHostFrame(std::move(*frame));
            if (!read) {
                brokenPeer("a frame field of the wrong type");
                return;
            }
            try {
                handle(*read);
            } catch (const BadMessage&) {
                brokenPeer("a message it cannot read");
                return;
            }
            if (broken_)
                return;
        }
        if (reader_.broken())
            brokenPeer("broken framing");
    }

    void brokenPeer(const char* what) {
        broken_ = true;
        std::cerr << "vless stand-in: the host sent " << what << "\n";
        QCoreApplication::exit(brokenPeerStatus);
    }

    void handle(frames::HostFrame& frame) {
        if (auto* starting = std::get_if<frames::StartFrame>(&frame)) {
            start(starting->configuration);
        } else if (std::holds_alternative<frames::StopFrame>(frame)) {
            const int delay = knob("LUMIVANE_STANDIN_STOP_DELAY_MS").value_or("0").toInt();
            QTimer::singleShot(delay, qApp, &QCoreApplication::quit);
        } else if (auto* sent = std::get_if<frames::MessageFrame>(&frame)) {
            message(sent->id, sent->data);
        }
    }

    void start(const Json& providerConfiguration) {
        const auto found = providerConfiguration.find(contract::vless::configurationKey);
        const Json configuration = found == providerConfiguration.end() ? Json() : *found;
        if (!configuration.is_object() || !validOutbound(configuration)) {
            send(Json{{"type", "disconnectError"},
                      {"message", "Конфигурация VPN-туннеля не подходит"}});
            socket_.waitForBytesWritten(1000);
            QCoreApplication::exit(1);
            return;
        }
        configuration_ = configuration;
        reportStatus(contract::state::connecting);
        const int delay = knob("LUMIVANE_STANDIN_CONNECT_DELAY_MS").value_or("200").toInt();
        QTimer::singleShot(delay, this, [this] {
            connected_ = true;
            recordTag(configuration_);
            reportStatus(contract::state::connected);
            if (const auto crash = knob("LUMIVANE_STANDIN_CRASH_AFTER_MS"))
                QTimer::singleShot(crash->toInt(), [] { std::abort(); });
        });
    }

    void reply(std::int64_t id, const Json& answer) {
        send(Json{{"type", "reply"}, {"id", id}, {"data", answer.dump()}});
    }

    void message(std::int64_t id, const std::string& data) {
        if (knob("LUMIVANE_STANDIN_SILENT"))
            return;
        if (!lumivane::jsonNestedWithin(data, frames::maxNesting))
            throw BadMessage{};
        const Json message = lumivane::readJsonOrDiscarded(data);
        // A message that is no JSON object names no method: it is answered as an unknown one.
        const std::string method = message.is_object()
                                       ? textField(message, contract::methodKey).value_or("")
                                       : std::string();
        if (method == contract::message::status) {
            if (const auto reason = knob("LUMIVANE_STANDIN_BLOCKED")) {
                reply(id, Json{{contract::reply::state, contract::state::blocked},
                               {contract::reply::reason, reason->toStdString()}});
            } else if (connected_) {
                reply(id, Json{{contract::reply::state, contract::state::connected},
                               {contract::reply::generation, generation_},
                               {contract::reply::pathGeneration, pathGeneration_}});
            } else {
                reply(id, Json{{contract::reply::state, contract::state::connecting}});
            }
        } else if (method == contract::message::setProtection) {
            configuration_[contract::key::killSwitch] =
                booleanField(message, contract::key::killSwitch).value_or(false);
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
                recordTag(configuration_);
                reply(id, Json{{"success", true}});
            }
        } else if (method == contract::message::repair) {
            ++pathGeneration_;
            reply(id, Json{{"success", true}});
        } else if (method == contract::message::controlRequest) {
            // The request's own "method" names the message; the HTTP method travels apart.
            Json arguments = message;
            arguments[contract::methodKey] =
                textField(message, contract::key::httpMethod).value_or("GET");
            requests_.perform(arguments, [this, id](Json answer) { reply(id, answer); });
        } else {
            reply(id, Json{{"error", "unknown_method"}});
        }
    }

    QLocalSocket& socket_;
    frames::FrameReader reader_;
    bool broken_ = false;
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
