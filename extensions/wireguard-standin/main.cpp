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
#include "common/extension_frames.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/json_nesting.h"
#include "common/json_reader.h"
#include "direct_request.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QSslCertificate>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

namespace {

using lumivane::Json;
using lumivane::jsonText;
namespace contract = lumivane::extension_contract;
namespace frames = lumivane::frames;

constexpr int brokenPeerStatus = 2;

std::optional<QByteArray> knob(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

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
    if (const auto base = knob("LUMIVANE_WG_STANDIN_API_BASE"))
        settings.apiBase = QUrl(QString::fromUtf8(*base));
    if (const auto authority = knob("LUMIVANE_WG_STANDIN_AUTHORITY_FILE"))
        settings.extraAuthorities +=
            QSslCertificate::fromPath(QString::fromLocal8Bit(*authority), QSsl::Pem);
    return settings;
}

class StandInWireGuard : public QObject {
public:
    explicit StandInWireGuard(QLocalSocket& socket)
        : socket_(socket), requests_(requestSettings()) {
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
            handle(*read);
        }
        if (reader_.broken())
            brokenPeer("broken framing");
    }

    void brokenPeer(const char* what) {
        broken_ = true;
        std::cerr << "wireguard stand-in: the host sent " << what << "\n";
        QCoreApplication::exit(brokenPeerStatus);
    }

    void handle(frames::HostFrame& frame) {
        if (auto* starting = std::get_if<frames::StartFrame>(&frame)) {
            start(starting->configuration);
        } else if (std::holds_alternative<frames::StopFrame>(frame)) {
            const int delay = knob("LUMIVANE_WG_STANDIN_STOP_DELAY_MS").value_or("0").toInt();
            QTimer::singleShot(delay, qApp, &QCoreApplication::quit);
        } else if (auto* sent = std::get_if<frames::MessageFrame>(&frame)) {
            message(sent->id, sent->data);
        }
    }

    void refuse(const std::string& why) {
        send(Json{{"type", "disconnectError"}, {"message", why}});
        socket_.waitForBytesWritten(1000);
        QCoreApplication::exit(1);
    }

    void start(const Json& providerConfiguration) {
        if (const auto refusal = knob("LUMIVANE_WG_STANDIN_REFUSE")) {
            refuse(refusal->toStdString());
            return;
        }
        if (!configurationText(providerConfiguration)) {
            refuse("Конфигурация WireGuard не подходит");
            return;
        }
        reportStatus(contract::state::connecting);
        const int delay = knob("LUMIVANE_WG_STANDIN_CONNECT_DELAY_MS").value_or("200").toInt();
        QTimer::singleShot(delay, this, [this] {
            connected_ = true;
            reportStatus(contract::state::connected);
            if (const auto crash = knob("LUMIVANE_WG_STANDIN_CRASH_AFTER_MS"))
                QTimer::singleShot(crash->toInt(), [] { std::abort(); });
        });
    }

    void reply(std::int64_t id, const Json& answer) {
        send(Json{{"type", "reply"}, {"id", id}, {"data", answer.dump()}});
    }

    Json status() const {
        if (knob("LUMIVANE_WG_STANDIN_OFFLINE"))
            return Json{{contract::reply::state, contract::state::reconnecting},
                        {contract::reply::reason, "offline"}};
        return Json{{contract::reply::state,
                     connected_ ? contract::state::connected : contract::state::connecting}};
    }

    void message(std::int64_t id, const std::string& data) {
        if (knob("LUMIVANE_WG_STANDIN_SILENT"))
            return;
        // The state is asked for with the bare text; everything else is a JSON object.
        if (data == contract::wireguard::statusMessage) {
            reply(id, status());
            return;
        }
        const Json message = lumivane::jsonNestedWithin(data, frames::maxNesting)
                                 ? lumivane::readJsonOrDiscarded(data)
                                 : Json();
        if (jsonText(message, contract::methodKey) == contract::message::controlRequest) {
            // The request's own "method" names the message; the HTTP method travels apart.
            Json arguments = message;
            arguments[contract::methodKey] =
                jsonText(message, contract::key::httpMethod).value_or("GET");
            requests_.perform(arguments, [this, id](Json answer) { reply(id, answer); });
            return;
        }
        reply(id, Json{{"error", "unknown_method"}});
    }

    QLocalSocket& socket_;
    frames::FrameReader reader_;
    bool broken_ = false;
    bool connected_ = false;
    lumivane::DirectRequest requests_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int descriptor = qEnvironmentVariableIntValue(frames::descriptorVariable);
    QLocalSocket socket;
    if (descriptor <= 2 || !socket.setSocketDescriptor(descriptor)) {
        std::cerr << "wireguard stand-in: started without the host's socket\n";
        return 2;
    }
    if (const auto pidFile = knob("LUMIVANE_WG_STANDIN_PIDFILE")) {
        QFile file(QString::fromLocal8Bit(*pidFile));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(QCoreApplication::applicationPid()));
    }
    StandInWireGuard tunnel(socket);
    return QCoreApplication::exec();
}
