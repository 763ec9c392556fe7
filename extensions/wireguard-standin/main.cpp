// Stands in for the WireGuard packet-tunnel extension, which is built outside this system. It
// speaks the same contract over the socket the host hands it: it takes the configuration text
// from the provider configuration, reports its states, answers the bare "status" message and
// performs "controlRequest" itself, and changes nothing on the machine: no interface, route or
// DNS setting is touched.
//
// Test knobs, read from the environment (never from the provider configuration, which comes
// from the app):
//   LUMIVANE_WG_STANDIN_CONNECT_DELAY_MS  time from "connecting" to "connected" (default 200)
//   LUMIVANE_WG_STANDIN_SILENT            answer no provider message at all
//   LUMIVANE_WG_STANDIN_REFUSE            refuse every configuration with this text
//   LUMIVANE_WG_STANDIN_CRASH_AFTER_MS    abort this long after connecting
//   LUMIVANE_WG_STANDIN_OFFLINE           report "reconnecting" with the reason "offline"
//   LUMIVANE_WG_STANDIN_PIDFILE           write the process id to this file
//   LUMIVANE_WG_STANDIN_STOP_DELAY_MS     time from "stop" to the end of the process (default 0)
//   LUMIVANE_WG_STANDIN_API_BASE          the API base control requests go to (a loopback
//                                         service in tests; default: the build's)
//   LUMIVANE_WG_STANDIN_AUTHORITY_FILE    a PEM authority trusted for that base
//
// A host that breaks the contract (a frame of the wrong shape) is a broken peer: the stand-in
// ends with status 2, as it does when the framing breaks.

#include "common/extension_contract.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "extension_launch.h"
#include "standin_channel.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSslCertificate>

#include <optional>
#include <string>

namespace {

using lumivane::Json;
using lumivane::jsonText;
namespace contract = lumivane::extension_contract;
namespace frames = lumivane::frames;
namespace standin = lumivane::standin;

// The configuration text when the provider configuration holds a usable one.
std::optional<std::string> configurationText(const Json& providerConfiguration) {
    const auto found = providerConfiguration.find(contract::wireguard::configurationKey);
    if (found == providerConfiguration.end() || !found->is_string())
        return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty() || text.size() > contract::wireguard::maxConfigurationBytes ||
        text.find("[Interface]") == std::string::npos)
        return std::nullopt;
    return text;
}

lumivane::DirectRequestSettings requestSettings() {
    auto settings = lumivane::DirectRequestSettings::fromBuild();
    if (const auto base = standin::environmentKnob("LUMIVANE_WG_STANDIN_API_BASE"))
        settings.apiBase = QUrl(QString::fromUtf8(*base));
    if (const auto authority = standin::environmentKnob("LUMIVANE_WG_STANDIN_AUTHORITY_FILE"))
        settings.extraAuthorities +=
            QSslCertificate::fromPath(QString::fromLocal8Bit(*authority), QSsl::Pem);
    return settings;
}

class StandInWireGuard : public standin::StandInChannel {
public:
    explicit StandInWireGuard(QLocalSocket& socket)
        : StandInChannel(socket, "LUMIVANE_WG_STANDIN_", "wireguard stand-in", requestSettings()) {}

private:
    void start(const Json& providerConfiguration) override {
        if (const auto refusal = knob("REFUSE")) {
            refuse(refusal->toStdString());
            return;
        }
        if (!configurationText(providerConfiguration)) {
            refuse("Конфигурация WireGuard не подходит");
            return;
        }
        connectLater([this] { connected_ = true; });
    }

    Json status() const {
        if (knob("OFFLINE"))
            return Json{{contract::reply::state, contract::state::reconnecting},
                        {contract::reply::reason, "offline"}};
        return Json{{contract::reply::state,
                     connected_ ? contract::state::connected : contract::state::connecting}};
    }

    void message(std::int64_t id, const std::string& data) override {
        // The state is asked for with the bare text; everything else is a JSON object.
        if (data == contract::wireguard::statusMessage) {
            reply(id, status());
            return;
        }
        const Json message = lumivane::jsonNestedWithin(data, frames::maxNesting)
                                 ? lumivane::readJsonOrDiscarded(data)
                                 : Json();
        if (jsonText(message, contract::methodKey) == contract::message::controlRequest) {
            performControlRequest(id, message,
                                  jsonText(message, contract::key::httpMethod).value_or("GET"));
            return;
        }
        reply(id, Json{{"error", "unknown_method"}});
    }

    bool connected_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QLocalSocket socket;
    if (!lumivane::extension::adoptHostSocket(socket, "wireguard stand-in"))
        return 2;
    standin::writePidFile("LUMIVANE_WG_STANDIN_PIDFILE");
    StandInWireGuard tunnel(socket);
    return QCoreApplication::exec();
}
