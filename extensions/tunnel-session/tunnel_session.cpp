#include "tunnel_session.h"

#include "common/extension_contract.h"
#include "network_request.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <iostream>

namespace lumivane::extension {
namespace {

namespace contract = extension_contract;

constexpr int brokenPeerStatus = 2;

} // namespace

TunnelSession::TunnelSession(QLocalSocket& socket, PrivilegesFactory privileges,
                             DirectRequestSettings requestSettings, const char* logName)
    : socket_(socket), makePrivileges_(std::move(privileges)), logName_(logName),
      requests_(std::move(requestSettings)) {
    QObject::connect(&socket_, &QLocalSocket::readyRead, this, [this] { read(); });
    QObject::connect(&socket_, &QLocalSocket::disconnected, this, [this] { finish(); });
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

void TunnelSession::send(const Json& frame) {
    socket_.write(frames::encode(frame));
    socket_.flush();
}

void TunnelSession::reportStatus(const char* status) {
    send(Json{{"type", "status"}, {"status", status}});
}

void TunnelSession::reply(std::int64_t id, const Json& answer) {
    send(Json{{"type", "reply"}, {"id", id}, {"data", answer.dump()}});
}

void TunnelSession::read() {
    if (broken_ || finished_)
        return;
    reader_.append(socket_.readAll());
    while (auto frame = reader_.next()) {
        auto read = frames::readHostFrame(std::move(*frame));
        if (!read) {
            brokenPeer("a frame field of the wrong type");
            return;
        }
        handle(*read);
        if (broken_ || finished_)
            return;
    }
    if (reader_.broken())
        brokenPeer("broken framing");
}

void TunnelSession::brokenPeer(const char* what) {
    broken_ = true;
    std::cerr << logName_ << ": the host sent " << what << "\n";
    finish(brokenPeerStatus);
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
        send(Json{{"type", "disconnectError"}, {"message", *failure}});
        socket_.waitForBytesWritten(1000);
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
    const bool ok = got.is_object() && got.value("ok", false);
    if (!ok && got.is_object())
        std::cerr << logName_ << ": " << request.value("verb", "")
                  << " failed: " << got.value("error", "") << "\n";
    return ok;
}

void TunnelSession::performControlRequest(std::int64_t id, const Json& parsed) {
    Json arguments = parsed;
    const Json httpMethod = parsed.value(contract::key::httpMethod, Json("GET"));
    arguments[contract::methodKey] = httpMethod.is_string() ? httpMethod : Json("GET");
    requests_.perform(arguments, [this, id](Json answer) { reply(id, answer); });
}

} // namespace lumivane::extension
