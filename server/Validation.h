#pragma once
// Checks for every value that arrives from outside: query parameters and ids
// named on the command line. Nothing here touches the store; a value that passes
// is safe to bind into SQL, to hash and to write to the log.
#include <cstdint>
#include <optional>
#include <string_view>

namespace hf::server {

inline constexpr std::int64_t kMaxScore = 1'000'000'000;
inline constexpr std::int64_t kMaxTopStart = 1'000'000;
inline constexpr std::int64_t kMaxTopLen = 100;
inline constexpr std::size_t kMaxIdLength = 64;

// 1..64 characters from [A-Za-z0-9._-]. Used for device ids and app ids.
bool isValidId(std::string_view text);

// A whole decimal number written with digits only (no sign, blank, fraction or
// exponent), at most 10 digits, within [min, max]; nullopt otherwise.
std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max);

} // namespace hf::server
