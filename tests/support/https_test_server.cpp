#include "support/https_test_server.h"

#include <QSslSocket>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace lumivane::test {
namespace {

// Deleters for unique_ptr, so keys, certificates and BIOs are freed on every path, including when
// check throws halfway through.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Any failed OpenSSL or Qt step becomes an exception, so the test stops at certificate setup
// instead of going on with an unusable server.
void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context names the signer and the subject, so extensions can be resolved against the issuer;
// X509_add_ext keeps its own copy, which is why the local extension is freed right after.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
                        EVP_PKEY* issuerKey, bool authority) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new");
    // The value 2 selects X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour before now until one day after, so a small clock difference does not
    // reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

// The writer returns 1 on success, as the PEM_write_bio functions do; the memory BIO's bytes are
// copied into the QByteArray before the BIO is freed.
QByteArray pem(const std::function<int(BIO*)>& write) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

// Any other status gets the placeholder phrase "Status", so only the number on the status line
// carries meaning.
QByteArray statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

TestCertificates makeTestCertificates() {
    KeyPtr caKey(EVP_EC_gen("P-256"));
    KeyPtr serverKey(EVP_EC_gen("P-256"));
    check(caKey && serverKey, "key");
    const CertPtr ca = makeCertificate(caKey.get(), "Lumivane test CA", 1, nullptr, nullptr, true);
    const CertPtr server =
        makeCertificate(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(), false);
    TestCertificates result;
    result.ca = QSslCertificate(pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }));
    result.server =
        QSslCertificate(pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); }));
    result.serverKey = QSslKey(pem([&](BIO* b) {
                                   return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr,
                                                                   nullptr, 0, nullptr, nullptr);
                               }),
                               QSsl::Ec);
    check(!result.ca.isNull() && !result.server.isNull() && !result.serverKey.isNull(), "Qt");
    return result;
}

// VerifyNone means the server never asks the client for a certificate. Listening on port 0 lets
// the system pick a free port, which port() and url() read back.
HttpsTestServer::HttpsTestServer() : certificates_(makeTestCertificates()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificates_.server);
    tls.setPrivateKey(certificates_.serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    connect(&server_, &QSslServer::pendingConnectionAvailable, this, &HttpsTestServer::accept);
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test server cannot listen");
}

HttpsTestServer::~HttpsTestServer() = default;

// Scripting the same path again replaces its earlier response.
void HttpsTestServer::on(const std::string& path, ScriptedResponse response) {
    script_[path] = std::move(response);
}

std::string HttpsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port()) + path;
}

quint16 HttpsTestServer::port() const {
    return server_.serverPort();
}

// Only the test CA is set as trusted, so a client using this configuration accepts exactly the
// server certificate made here.
QSslConfiguration HttpsTestServer::clientTls() const {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({certificates_.ca});
    return tls;
}

// The loop takes every pending connection on each signal. Parenting each socket to the server ends
// open sockets with it, and closed ones delete themselves later. The shared buffer keeps the
// partial head alive across readyRead calls.
void HttpsTestServer::accept() {
    while (server_.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(this);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, head] {
            if (head->contains("\r\n\r\n"))
                return; // one request per connection
            head->append(socket->readAll());
            if (head->contains("\r\n\r\n"))
                serve(socket, *head);
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// The path is the second space-separated word of the request line, taken whole with any query
// string; for example, "GET /list HTTP/1.1" gives "/list". mid(11) skips the 11 characters of
// "user-agent:", matched case-insensitively.
void HttpsTestServer::serve(QSslSocket* socket, const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request{requestLine.value(1).toStdString(), {}};
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("user-agent:"))
            request.userAgent = line.mid(11).trimmed().toStdString();
    }
    requests_.push_back(request);

    // Unscripted paths get 404 with an empty body.
    const auto found = script_.find(request.path);
    ScriptedResponse response;
    if (found != script_.end())
        response = found->second;
    else
        response.status = 404;
    // The request is still recorded, but nothing is written and the connection stays open.
    if (response.silent)
        return;
    const qint64 length =
        response.endlessLength >= 0 ? response.endlessLength : response.body.size();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     statusText(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    socket->write(out);
    // Each encryptedBytesWritten refills the queue. The lambda owns the shared counter, so the raw
    // pointer that pump writes through stays valid as long as the connection can signal.
    if (response.endlessLength >= 0) {
        auto sent = std::make_shared<qint64>(0);
        connect(socket, &QSslSocket::encryptedBytesWritten, this,
                [this, socket, sent, length] { pump(socket, sent.get(), length); });
        pump(socket, sent.get(), length);
        return;
    }
    // The timer belongs to the socket and dies with it. Each tick writes one byte, and the first
    // tick after the last byte closes the connection. For example, a 3-byte body at 100 ms sends
    // bytes at 100, 200 and 300 ms and closes at 400.
    if (response.dripMilliseconds > 0) {
        auto* timer = new QTimer(socket); // owned by the connection
        auto next = std::make_shared<qsizetype>(0);
        const QByteArray body = response.body;
        connect(timer, &QTimer::timeout, socket, [socket, timer, next, body] {
            if (*next >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*next)++, 1));
        });
        timer->start(response.dripMilliseconds);
        return;
    }
    // The head already announced the full body length, so the client receives fewer bytes than
    // promised.
    if (response.sendOnly >= 0) {
        socket->write(response.body.left(response.sendOnly));
        if (response.closeAfterSendOnly)
            socket->disconnectFromHost();
        return;
    }
    socket->write(response.body);
    socket->disconnectFromHost();
}

// Writes 16 KiB chunks while less than 64 KiB waits in the plain and encrypted queues together.
// With nothing queued, four chunks go out, and then it waits for the next encryptedBytesWritten.
void HttpsTestServer::pump(QSslSocket* socket, qint64* sent, qint64 length) {
    // Keeps a little in flight only: the client's reading, not our buffer, sets the pace.
    static const QByteArray filler(16 * 1024, 'A');
    while (socket->encryptedBytesToWrite() + socket->bytesToWrite() < 64 * 1024 && *sent < length &&
           socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(filler);
        *sent += filler.size();
        // Summed across every endless response this server has sent.
        endlessSent_ += filler.size();
    }
}

} // namespace lumivane::test
