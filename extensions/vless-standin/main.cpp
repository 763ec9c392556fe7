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
#include "common/json.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "extension_launch.h"
#include "standin_channel.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>

#include <optional>
#include <string>

namespace {

using lumivane::Json;
namespace contract = lumivane::extension_contract;
namespace frames = lumivane::frames;
namespace standin = lumivane::standin;

bool validOutbound(const Json& configuration) {
    const auto outbound = configuration.find(contract::key::outbound);
    if (outbound == configuration.end() || !outbound->is_object())
        return false;
    const auto protocol = outbound->find("protocol");
    return protocol != outbound->end() && *protocol == Json(contract::vless::outboundProtocol);
}

void recordTag(const Json& configuration) {
    const auto file = standin::environmentKnob("LUMIVANE_STANDIN_TAGFILE");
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

// The field when it is missing (none) or of the wanted kind; BadMessage for another kind.

std::optional<std::string> textField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_string())
        throw standin::BadMessage{};
    return it->get<std::string>();
}

std::optional<bool> booleanField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_boolean())
        throw standin::BadMessage{};
    return it->get<bool>();
}

class StandInTunnel : public standin::StandInChannel {
public:
    explicit StandInTunnel(QLocalSocket& socket)
        : StandInChannel(socket, "LUMIVANE_STANDIN_", "vless stand-in",
                         lumivane::DirectRequestSettings::fromBuild()) {}

private:
    void start(const Json& providerConfiguration) override {
        const auto found = providerConfiguration.find(contract::vless::configurationKey);
        const Json configuration = found == providerConfiguration.end() ? Json() : *found;
        if (!configuration.is_object() || !validOutbound(configuration)) {
            refuse("Конфигурация VPN-туннеля не подходит");
            return;
        }
        configuration_ = configuration;
        connectLater([this] {
            connected_ = true;
            recordTag(configuration_);
        });
    }

    void message(std::int64_t id, const std::string& data) override {
        if (!lumivane::jsonNestedWithin(data, frames::maxNesting))
            throw standin::BadMessage{};
        const Json message = lumivane::readJsonOrDiscarded(data);
        // A message that is no JSON object names no method: it is answered as an unknown one.
        const std::string method = message.is_object()
                                       ? textField(message, contract::methodKey).value_or("")
                                       : std::string();
        if (method == contract::message::status) {
            if (const auto reason = knob("BLOCKED")) {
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
            if (const auto refusal = knob("REFUSE_RECONNECT")) {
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
            performControlRequest(id, message,
                                  textField(message, contract::key::httpMethod).value_or("GET"));
        } else {
            reply(id, Json{{"error", "unknown_method"}});
        }
    }

    Json configuration_ = Json::object();
    bool connected_ = false;
    std::int64_t generation_ = 1;
    std::int64_t pathGeneration_ = 1;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QLocalSocket socket;
    if (!lumivane::extension::adoptHostSocket(socket, "vless stand-in"))
        return 2;
    standin::writePidFile("LUMIVANE_STANDIN_PIDFILE");
    StandInTunnel tunnel(socket);
    return QCoreApplication::exec();
}
