#include "server/Pseudonym.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace hf::server {

// Setting the key costs two SHA-256 blocks and a provider look-up, and
// duplicating a keyed context takes locks that every thread queues on. So each
// thread keeps its own copy of the keyed context (made at its first call) and
// starts it again on the same key for every pseudonym; the shared one is only
// ever copied.
struct Pseudonymizer::Keyed {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;
    std::uint64_t id = 0; // never reused, unlike an address

    ~Keyed() {
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
    }
};

namespace {

std::atomic<std::uint64_t> nextKeyedId{1};

// This thread's copies, by Keyed id; a few at most (the Pseudonymizers this
// thread used last), freed when the thread ends.
class ThreadContexts {
public:
    ~ThreadContexts() {
        for (auto& entry : entries_) {
            EVP_MAC_CTX_free(entry.context);
        }
    }

    EVP_MAC_CTX* of(std::uint64_t id, const EVP_MAC_CTX* shared) {
        for (auto& entry : entries_) {
            if (entry.id == id) {
                return entry.context;
            }
        }
        EVP_MAC_CTX* copy = EVP_MAC_CTX_dup(shared);
        if (copy == nullptr) {
            return nullptr;
        }
        if (entries_.size() == kKept) { // the oldest belongs to a Pseudonymizer long gone, most likely
            EVP_MAC_CTX_free(entries_.front().context);
            entries_.erase(entries_.begin());
        }
        entries_.push_back({id, copy});
        return copy;
    }

    void drop(std::uint64_t id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->id == id) {
                EVP_MAC_CTX_free(it->context);
                entries_.erase(it);
                return;
            }
        }
    }

private:
    static constexpr std::size_t kKept = 4;
    struct Entry {
        std::uint64_t id;
        EVP_MAC_CTX* context;
    };
    std::vector<Entry> entries_;
};

thread_local ThreadContexts threadContexts;

} // namespace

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
                       EVP_MAC_init(keyed->context, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                                    params) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ready) {
        throw std::runtime_error("HMAC-SHA256 is not available");
    }
    keyed->id = nextKeyedId++;
    keyed_ = keyed.release();
}

// The threads' copies stand on their own (a copy holds its own references), so
// they may outlive this; they go with their thread, or as newer ones push them
// out. Not dropped here: a Pseudonymizer destroyed at exit, after this
// thread's copies were, must not reach them.
Pseudonymizer::~Pseudonymizer() { delete keyed_; }

std::string Pseudonymizer::hmacHex(std::string_view data) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    EVP_MAC_CTX* context = threadContexts.of(keyed_->id, keyed_->context);
    // A null key starts the context again on the key it already holds.
    const bool done = context != nullptr && EVP_MAC_init(context, nullptr, 0, nullptr) == 1 &&
                      EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
                      EVP_MAC_final(context, digest, &length, sizeof digest) == 1;
    if (!done) {
        threadContexts.drop(keyed_->id);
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

} // namespace hf::server
