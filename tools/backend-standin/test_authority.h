#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace lumivane::standin {

// A certificate authority made for one run, and a server certificate it signed for loopback
// ("localhost", 127.0.0.1 and ::1). Nothing of it is kept after the run.
struct TestAuthority {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;

    // Throws std::runtime_error when OpenSSL refuses a step.
    static TestAuthority make();
};

} // namespace lumivane::standin
