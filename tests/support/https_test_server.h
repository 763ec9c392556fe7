#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QSslSocket;

namespace lumivane::test {

// A CA and a certificate for 127.0.0.1 signed by it, both made when called. Nothing but the
// test that asks for them trusts them.
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
};
TestCertificates makeTestCertificates();

// What the server answers to one request.
struct ScriptedResponse {
    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Never answer: the head stalls.
    bool silent = false;
    // Send only this many bytes of the body; then keep the connection open (a stalled body) or
    // close it (a body cut short).
    qint64 sendOnly = -1;
    bool closeAfterSendOnly = false;
    // Announce this length and stream filler bytes for as long as the client reads.
    qint64 endlessLength = -1;
    // Send the body one byte per interval (0: all at once).
    int dripMilliseconds = 0;
};

// An HTTPS server on 127.0.0.1 for download tests. Each path answers from its script;
// unknown paths get 404. Every connection serves one request and closes.
class HttpsTestServer : public QObject {
public:
    HttpsTestServer();
    ~HttpsTestServer() override;

    void on(const std::string& path, ScriptedResponse response);

    // "https://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;
    quint16 port() const;
    // Client TLS settings that trust exactly the test CA.
    QSslConfiguration clientTls() const;

    struct Request {
        std::string path;
        std::string userAgent;
    };
    const std::vector<Request>& requests() const { return requests_; }
    // Filler bytes written for endless responses, across all of them.
    qint64 endlessBytesSent() const { return endlessSent_; }

private:
    void accept();
    void serve(QSslSocket* socket, const QByteArray& head);
    void pump(QSslSocket* socket, qint64* sent, qint64 length);

    TestCertificates certificates_;
    QSslServer server_;
    std::map<std::string, ScriptedResponse> script_;
    std::vector<Request> requests_;
    qint64 endlessSent_ = 0;
};

} // namespace lumivane::test
