/*
 * Builds in memory a certificate authority and a "localhost" server certificate that it signs,
 * each on a fresh P-256 key, and imports them into Qt's certificate and key types. Every OpenSSL
 * step goes through require, which throws runtime_error naming the step, so make either returns a
 * full set or throws. OpenSSL handles live in unique_ptrs with their matching free functions and
 * are released on either path. make signs the authority as its own issuer first, then uses it as
 * issuer and signer of the server certificate. Both certificates are valid from an hour back to
 * seven days ahead.
 */
#include "test_authority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace lumivane::standin {
namespace {

// Turns an OpenSSL free function into a deleter type for unique_ptr.
template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void require(bool ok, const char* step) {
    if (!ok)
        throw std::runtime_error(std::string("test authority: ") + step);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    // Giving the context both issuer and subject lets values such as "hash" be computed from the
    // certificates.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    const int added = X509_add_ext(cert, extension, -1);
    // X509_add_ext stores its own copy, so this one is freed whether or not adding worked.
    X509_EXTENSION_free(extension);
    require(added == 1, "extension");
}

Cert newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    Cert cert(X509_new());
    require(cert != nullptr, "certificate");
    // The value is zero-based: 2 means X.509 v3, which extensions require.
    require(X509_set_version(cert.get(), 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial");
    // A little in the past, so a clock a few seconds behind still accepts it.
    require(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
    require(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600) != nullptr, "validity");
    require(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                       0) == 1,
            "name");
    return cert;
}

QByteArray pemOf(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    require(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    char* data = nullptr;
    // data points into the BIO's buffer. QByteArray copies it before the BIO is freed at scope
    // end.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

QByteArray pemOf(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key PEM is unencrypted.
    require(
        bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

} // namespace

TestAuthority TestAuthority::make() {
    const Key caKey = newKey();
    const Cert ca = newCertificate(caKey.get(), "Lumivane test authority", 1);
    // Issuer equals subject, so the authority is self-signed.
    require(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "authority signature");

    const Key serverKey = newKey();
    const Cert server = newCertificate(serverKey.get(), "localhost", 2);
    require(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Covers the loopback names a client may use to reach the server.
    addExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    require(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

    TestAuthority result;
    result.authority = QSslCertificate(pemOf(ca.get()), QSsl::Pem);
    result.server = QSslCertificate(pemOf(server.get()), QSsl::Pem);
    result.serverKey = QSslKey(pemOf(serverKey.get()), QSsl::Ec, QSsl::Pem);
    // Qt yields null objects when parsing fails, so the import is checked here.
    require(!result.authority.isNull() && !result.server.isNull() && !result.serverKey.isNull(),
            "Qt import");
    return result;
}

} // namespace lumivane::standin
