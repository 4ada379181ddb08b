#include "server/Pseudonym.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace hf::server {

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
             &digestLength) == nullptr) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digestLength * 2);
    for (unsigned int i = 0; i < digestLength; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0f]);
    }
    return out;
}

Pseudonymizer::Pseudonymizer(std::string key) : key_(std::move(key)) {
    if (key_.size() < kMinKeyLength) {
        OPENSSL_cleanse(key_.data(), key_.size());
        throw std::invalid_argument("pseudonym key must be at least 16 bytes");
    }
}

Pseudonymizer::~Pseudonymizer() { OPENSSL_cleanse(key_.data(), key_.size()); }

std::string Pseudonymizer::pseudonym(std::string_view appId, std::string_view deviceId) const {
    std::string data;
    data.reserve(appId.size() + 1 + deviceId.size());
    data.append(appId).append(":").append(deviceId);
    return hmacSha256Hex(key_, data).substr(0, kPseudonymLength);
}

}  // namespace hf::server
