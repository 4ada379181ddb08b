#pragma once
// Stable pseudonyms for device ids: the top list shows these, never the raw id.
// pseudonym = first 16 hex characters of HMAC-SHA256(key, app_id + ":" + did).
#include <cstddef>
#include <string>
#include <string_view>

namespace hf::server {

// Lowercase hex of HMAC-SHA256(key, data): 64 characters.
std::string hmacSha256Hex(std::string_view key, std::string_view data);

class Pseudonymizer {
public:
    static constexpr std::size_t kMinKeyLength = 16;
    static constexpr std::size_t kPseudonymLength = 16;

    // Throws std::invalid_argument for a key shorter than kMinKeyLength bytes.
    explicit Pseudonymizer(std::string key);
    ~Pseudonymizer();
    Pseudonymizer(const Pseudonymizer&) = delete;
    Pseudonymizer& operator=(const Pseudonymizer&) = delete;

    // Thread-safe; the same inputs always give the same 16 hex characters.
    std::string pseudonym(std::string_view appId, std::string_view deviceId) const;

private:
    std::string key_;
};

}  // namespace hf::server
