// The backend stand-in as a program, for the demo and for manual runs against the app. It
// prints the API base URL as its first line, then one line per code (login and deletion),
// link, QR request, sign-in and control call, and runs until it is stopped.
#include "backend_standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>

namespace {

// Shown by --help through parser.process; it lists every control route.
const char* const description = R"help(The service's backend on loopback, over HTTPS.

The first line printed is the API base URL; then one line per e-mail code and link,
deletion code, QR request, sign-in, device signed out and control call. The certificate authority made at start is written to
--authority; pass it to curl with --cacert.

Control surface (loopback peers only), below https://127.0.0.1:PORT/_standin:
  GET  /state                  accounts, access blocks, servers, devices
  GET  /last-code              the last e-mail {email, challenge_id, code, link}, the
                               pending QR request {user_code, verification_uri} and the last
                               deletion mail "deletion" {email, challenge_id, code}
  GET|POST /email/confirm[?challenge=ID]
                               the e-mail link opened elsewhere (default: the last e-mail);
                               a "poll" of that challenge then signs in
  GET|POST /tv/confirm[?user_code=CODE][&email=E]
                               the QR code confirmed on a phone signed in as E (default: the
                               current account); the verification_uri is this link
  POST /access  {"email"?, "preset"?, "access"?, "servers"?}
                               preset: active|blocked|inactive|expired|traffic_exhausted gives
                               a whole coherent access block; "access" is then merged into it
                               (JSON merge patch, null removes a key); "servers" replaces the
                               list of {"id","uri","name"}; the capabilities "bs_megafon_yota"
                               and "bs_full" (true by default) are set or removed (null) here
  POST /revoke  {"device_id"?, "session_state"?}
                               ends a device (default: the last signed in) as "revoked" or
                               "expired"
  POST /password {"enabled": false|true}
                               off: "/auth/password" answers "password_unavailable"
  POST /devices {"email"?, "name"?, "created_at"?}
                               a device of the account signed in elsewhere, listed by
                               "/devices"; "name" null leaves it out (default "Lumivane
                               Android"); "created_at" goes out as given: milliseconds as a
                               number, ISO text, or text that is no date (default: now)
  POST /diagnostics {"email"?, "connection_diagnostics": [...] | null}
                               the list "/me" carries, as given: objects {"server_id",
                               "checked_at", "status"}; null leaves the key out. The default
                               servers' ids are nl-1, de-1 and fi-1
  POST /deletion {"refuse"?, "status"?, "deadline_at"?}
                               "refuse": an error code both deletion endpoints answer with
                               "status" (default 503) from now on, e.g. "deletion_unavailable"
                               or "verified_email_required"; null: they work again.
                               "deadline_at": the text a granted deletion answers, null to
                               leave it out (default: 30 days ahead). Deletion codes are
                               printed like the e-mail codes and shown by GET /last-code
  POST /wireguard {"email"?, "slot", "name"?, "state"?, "holder"?, "allowed"?}
                               adds or changes a WireGuard slot (decimal id; "state"
                               available|preparing); "holder": a device id that claimed it
                               elsewhere (a new version) or null to free it; "allowed": false
                               refuses claims with "wireguard_access_required"
  POST /updates {"manifest": "none"|"offer"|"broken"|"too-large", "version"?, "build"?,
                 "architecture"?, "url"?}
                               what GET /updates serves: no release, one Linux release
                               (default 0.2.0 build 2 for amd64 at the service's package
                               link), text that is not JSON, or 65,537 characters of JSON
  POST /vad2000 {"offered": true|false, "has_day_purchase"?, "refuse_hide"?}
                               whether GET /marketing/vad2000 (API) offers VAD2000 for a day
                               or 30 days (default: not offered); an account that sent
                               POST /marketing/vad2000/hide is never offered it again;
                               "refuse_hide": true makes that hide answer 503
  POST /tariffs {"tariffs": [...] | null}
                               what GET /tariffs lists from now on; null: the defaults
  POST /payment {"email"?, "code"?, "days"?}
                               the website took a payment: the account's access is "active"
                               for "days" (default 30) from now at its next "/me", with its
                               traffic counters back at 0
The current account is the one signed in last, else the first --account.

Example:
  curl -s --cacert ca.pem https://127.0.0.1:PORT/_standin/last-code
  curl -s --cacert ca.pem -d '{"preset":"traffic_exhausted",
       "access":{"capabilities":{"wireguard_available":false}}}' \
       https://127.0.0.1:PORT/_standin/access
  curl -s --cacert ca.pem -d '{"name":"Pixel","created_at":"2026-03-05T09:07:00Z"}' \
       https://127.0.0.1:PORT/_standin/devices
  curl -s --cacert ca.pem -d '{"connection_diagnostics":[{"server_id":"nl-1",
       "checked_at":"'"$(date -u +%FT%TZ)"'","status":"degraded"}]}' \
       https://127.0.0.1:PORT/_standin/diagnostics
  curl -s --cacert ca.pem -d '{"refuse":"deletion_unavailable"}' \
       https://127.0.0.1:PORT/_standin/deletion)help";

} // namespace

int main(int argc, char** argv) {
    // Must exist before parser.process, which reads the application's arguments and exits after
    // printing help.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    parser.addHelpOption();
    // The default "0" fixes no port here. The first printed line, the API base URL, is where a run
    // learns the port.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on"),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption authorityOption(QStringLiteral("authority"),
                                             QStringLiteral("Where to write the CA certificate"),
                                             QStringLiteral("file"));
    const QCommandLineOption accountOption(QStringLiteral("account"),
                                           QStringLiteral("An account: email[:password]"),
                                           QStringLiteral("account"));
    const QCommandLineOption codeOption(
        QStringLiteral("login-code"),
        QStringLiteral("The code every e-mail carries (default: a random one each)"),
        QStringLiteral("code"));
    const QCommandLineOption lifetimeOption(
        QStringLiteral("login-lifetime"),
        QStringLiteral("Seconds an e-mail code or QR request stays usable (default 600)"),
        QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption picturesOption(
        QStringLiteral("pictures"),
        QStringLiteral("Serve GET /notification-assets/<kind>.png from this folder"),
        QStringLiteral("folder"));
    parser.addOptions(
        {portOption, authorityOption, accountOption, codeOption, lifetimeOption, picturesOption});
    parser.process(app);

    lumivane::standin::BackendStandIn backend;
    for (const QString& account : parser.values(accountOption)) {
        const qsizetype colon = account.indexOf(QLatin1Char(':'));
        backend.addAccount(account.left(colon).toStdString(),
                           colon < 0 ? std::string() : account.mid(colon + 1).toStdString());
    }
    // value() is empty when the option is absent. The option's text says that means a random code
    // for each e-mail.
    backend.setLoginCode(parser.value(codeOption).toStdString());
    backend.setPictureFolder(parser.value(picturesOption));
    bool lifetimeOk = false;
    // Text that is not a number, or a negative number, stops the program with status 1 before
    // anything starts. 0 is accepted.
    const int lifetime = parser.value(lifetimeOption).toInt(&lifetimeOk);
    if (!lifetimeOk || lifetime < 0) {
        std::fprintf(stderr, "lumivane-backend-standin: --login-lifetime takes seconds\n");
        return 1;
    }
    backend.setLoginLifetime(std::chrono::seconds(lifetime));
    // Connected before start, so lines logged while starting are printed too. The flush after each
    // line lets a process reading a pipe see it at once instead of when the buffer fills.
    QObject::connect(&backend, &lumivane::standin::BackendStandIn::logged, [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    });
    bool portOk = false;
    // Values above 65535 are refused before the cast to quint16, which would otherwise wrap 65536
    // to 0. The || short-circuit means start runs only for a valid port.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535 ||
        !backend.start(QHostAddress::LocalHost, static_cast<quint16>(port),
                       parser.value(authorityOption))) {
        std::fprintf(stderr, "lumivane-backend-standin: cannot start\n");
        return 1;
    }
    // Printed only after start has succeeded.
    std::printf("%s\n", backend.apiBase().toString().toUtf8().constData());
    std::fflush(stdout);
    // The event loop serves requests until the program is stopped.
    return app.exec();
}
