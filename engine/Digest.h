#pragma once
// Message digests for names made from outside text.
//
// Errors: none; the digest of any byte string is defined.
#include <string>
#include <string_view>

namespace engine {

// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

} // namespace engine
