#pragma once
// Stable pseudonyms for device ids: the top list shows these, never the raw id.
// pseudonym = first 16 hex characters of HMAC-SHA256(key, app_id + ":" + did).
#include <cstddef>
#include <string>
#include <string_view>

namespace hf::server {

class Pseudonymizer {
public:
    static constexpr std::size_t kMinKeyLength = 16;
    static constexpr std::size_t kPseudonymLength = 16;

    // Throws std::invalid_argument for a key shorter than kMinKeyLength bytes,
    // std::runtime_error when OpenSSL has no HMAC-SHA256.
    explicit Pseudonymizer(std::string key);
    ~Pseudonymizer();
    Pseudonymizer(const Pseudonymizer&) = delete;
    Pseudonymizer& operator=(const Pseudonymizer&) = delete;

    // Thread-safe; the same inputs always give the same 16 hex characters.
    std::string pseudonym(std::string_view appId, std::string_view deviceId) const;

    // Lowercase hex of the full HMAC-SHA256 of data under this key.
    std::string hmacHex(std::string_view data) const;

private:
    struct Keyed; // an HMAC context with the key applied; each thread works on its own copy
    Keyed* keyed_;
};

} // namespace hf::server
