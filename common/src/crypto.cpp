/*
 * Wraps OpenSSL's secure random generator and its SHA-256. randomSecret draws 32 random bytes and
 * digest hashes its text; both results are passed through base64::encodeUrlNoPad.
 */
#include "common/crypto.h"

#include "common/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace lumivane {

std::string randomSecret() {
    unsigned char bytes[32];
    // The call returns 1 only on success, so any other value throws instead of returning a weak
    // secret.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("secure random source failed");
    return base64::encodeUrlNoPad(std::string_view(reinterpret_cast<const char*>(bytes), 32));
}

std::string sha256(std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // The raw digest bytes, not hex. EVP_Digest sets the length, which is 32 for SHA-256.
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string digest(std::string_view text) {
    return base64::encodeUrlNoPad(sha256(text));
}

} // namespace lumivane
