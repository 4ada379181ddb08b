/*
 * Hashes the input in one pass with Nettle and writes each digest byte as two hex digits, high
 * half first, so 0x0F becomes "0f".
 */
#include "engine/Digest.h"

#include <nettle/sha2.h>

namespace engine {

std::string sha256Hex(std::string_view bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t md[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof md, md);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof md);
    for (std::uint8_t b : md) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

} // namespace engine
