#include "tunnel_session.h"

#include "common/extension_contract.h"
#include "helper_answer.h"
#include "network_request.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <iostream>

namespace lumivane::extension {
namespace {

namespace contract = extension_contract;

} // namespace

TunnelSession::TunnelSession(QLocalSocket& socket, PrivilegesFactory privileges,
                             DirectRequestSettings requestSettings, const char* logName)
    : HostChannel(socket, logName), makePrivileges_(std::move(privileges)),
      requests_(std::move(requestSettings)) {
    QObject::connect(&socket, &QLocalSocket::disconnected, this, [this] { finish(); });
}

TunnelSession::~TunnelSession() {
    joinPreparation();
    // Ending the helper's input also ends the helper.
    privileges_.reset();
}

void TunnelSession::joinPreparation() {
    if (preparation_.joinable())
        preparation_.join();
}

void TunnelSession::finish(int status) {
    if (finished_)
        return;
    if (preparing_) {
        pendingFinish_ = status;
        return;
    }
    finished_ = true;
    finishing();
    if (privileges_) {
        step(Json{{"verb", network::verb::teardown}});
        privileges_.reset();
    }
    QCoreApplication::exit(status);
}

void TunnelSession::handle(frames::HostFrame& frame) {
    if (auto* starting = std::get_if<frames::StartFrame>(&frame)) {
        if (started_)
            return;
        started_ = true;
        start(starting->configuration);
    } else if (std::holds_alternative<frames::StopFrame>(frame)) {
        finish();
    } else if (auto* sent = std::get_if<frames::MessageFrame>(&frame)) {
        message(sent->id, sent->data);
    }
}

void TunnelSession::prepareAside() {
    // Lookups and the privileged side's first answer (polkit may ask the user for a password)
    // can take long: they run beside the event loop, which meanwhile answers "status" and holds
    // a stop back. The steps that start processes stay on this thread: a process is tied to the
    // thread that started it and ends with it.
    preparing_ = true;
    preparation_ = std::thread([this] {
        auto outcome = prepare();
        QMetaObject::invokeMethod(
            this, [this, outcome] { prepared(outcome); }, Qt::QueuedConnection);
    });
}

void TunnelSession::prepared(const std::optional<std::string>& failure) {
    joinPreparation();
    preparing_ = false;
    if (pendingFinish_) {
        finish(*pendingFinish_);
        return;
    }
    broughtUp(failure ? failure : bringUp());
}

void TunnelSession::broughtUp(const std::optional<std::string>& failure) {
    if (failure) {
        sendDisconnectError(*failure);
        finish(1);
        return;
    }
    up_ = true;
    cameUp();
}

bool TunnelSession::openPrivileges() {
    privileges_ = makePrivileges_();
    return step(Json{{"verb", network::verb::hello}});
}

bool TunnelSession::step(const Json& request, Json* answer) {
    const Json got = privileges_ ? privileges_->request(request) : Json();
    if (answer != nullptr)
        *answer = got;
    const bool ok = network::helperSucceeded(got);
    if (!ok && got.is_object())
        std::cerr << logName() << ": " << request.value("verb", "")
                  << " failed: " << network::helperText(got, "error") << "\n";
    return ok;
}

void TunnelSession::performControlRequest(std::int64_t id, const Json& parsed) {
    Json arguments = parsed;
    const Json httpMethod = parsed.value(contract::key::httpMethod, Json("GET"));
    arguments[contract::methodKey] = httpMethod.is_string() ? httpMethod : Json("GET");
    requests_.perform(arguments, [this, id](Json answer) { reply(id, answer); });
}

} // namespace lumivane::extension
