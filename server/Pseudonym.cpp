#include "server/Pseudonym.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace hf::server {

// Setting the key costs two SHA-256 blocks and a provider look-up; duplicating
// a keyed context costs a copy. Each call works on its own copy, so the shared
// context is only ever read.
struct Pseudonymizer::Keyed {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;

    ~Keyed() {
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
    }
};

Pseudonymizer::Pseudonymizer(std::string key) : keyed_(nullptr) {
    if (key.size() < kMinKeyLength) {
        OPENSSL_cleanse(key.data(), key.size());
        throw std::invalid_argument("pseudonym key must be at least 16 bytes");
    }
    auto keyed = std::make_unique<Keyed>();
    keyed->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    keyed->context = keyed->mac ? EVP_MAC_CTX_new(keyed->mac) : nullptr;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    const bool ready = keyed->context != nullptr &&
                       EVP_MAC_init(keyed->context, reinterpret_cast<const unsigned char*>(key.data()),
                                    key.size(), params) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ready) {
        throw std::runtime_error("HMAC-SHA256 is not available");
    }
    keyed_ = keyed.release();
}

Pseudonymizer::~Pseudonymizer() { delete keyed_; }

std::string Pseudonymizer::hmacHex(std::string_view data) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    EVP_MAC_CTX* context = EVP_MAC_CTX_dup(keyed_->context);
    const bool done = context != nullptr &&
                      EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size()) == 1 &&
                      EVP_MAC_final(context, digest, &length, sizeof digest) == 1;
    EVP_MAC_CTX_free(context);
    if (!done) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0f]);
    }
    return out;
}

std::string Pseudonymizer::pseudonym(std::string_view appId, std::string_view deviceId) const {
    std::string data;
    data.reserve(appId.size() + 1 + deviceId.size());
    data.append(appId).append(":").append(deviceId);
    return hmacHex(data).substr(0, kPseudonymLength);
}

}  // namespace hf::server
