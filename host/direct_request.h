#pragma once

#include "common/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <functional>

namespace lumivane {

// Where and how long direct requests go. The defaults are the product's; tests point the base
// at a loopback server, trust its certificate authority and shorten the limits.
struct DirectRequestSettings {
    // The API base: scheme, the service's API host (and port), "/api/client/v1", no trailing "/".
    QUrl apiBase;
    // Trusted in addition to the system's authorities (a test server's own CA).
    QList<QSslCertificate> extraAuthorities;
    // Time without any progress, and time for the whole exchange.
    std::chrono::milliseconds idleLimit{15000};
    std::chrono::milliseconds wholeLimit{20000};
    // The short pair used for connectivity checks, which must not keep the user waiting.
    std::chrono::milliseconds checkIdleLimit{3000};
    std::chrono::milliseconds checkWholeLimit{4000};

    // The base URL compiled into this build.
    static DirectRequestSettings fromBuild();
};

// A backend request made by the host itself, outside any tunnel: only towards the service's
// API, without proxies, without following redirects, with a fresh session (no cookies, cache or
// credentials carried over) for every request.
class DirectRequest {
public:
    static constexpr qsizetype bodyLimit = 524288;

    explicit DirectRequest(DirectRequestSettings settings = DirectRequestSettings::fromBuild());

    // `arguments` is the "controlRequest" map: "path", "httpMethod" / "method", "body", "token",
    // "connectivityCheck". The result is always a map {"status": integer, "body": text}; bad
    // input and transport failures are synthetic answers, never exceptions.
    QCoro::Task<Json> perform(Json arguments) const;
    // The same with a completion that receives the answer exactly once, on this thread.
    void perform(Json arguments, std::function<void(Json)> completion) const;

    const DirectRequestSettings& settings() const { return settings_; }

    // Requests outlive the object that made them. At quit none may: its network session and
    // the thread behind it would run on into the process's clean-up. These cover the requests
    // made on the calling thread.
    // How many are on their way.
    static int inFlight();
    // Ends every one as a transport failure (their callers get "control_unavailable"), then runs
    // `done` once each has delivered its answer and let go of its session; at once, before
    // returning, when none is on its way.
    static void abortAll(std::function<void()> done);

    static Json answer(int status, const std::string& body);

private:
    DirectRequestSettings settings_;
};

} // namespace lumivane
