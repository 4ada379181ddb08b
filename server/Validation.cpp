/*
 * Both checks go through the text one character at a time against fixed ASCII ranges, so the
 * locale has no say, and stop at the first character outside them.
 */
#include "server/Validation.h"

namespace hf::server {

namespace {

bool isIdChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

} // namespace

bool isValidId(std::string_view text) {
    if (text.empty() || text.size() > kMaxIdLength) {
        return false;
    }
    for (char c : text) {
        if (!isIdChar(c)) {
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    // Ten digits hold every value up to 9 999 999 999, so the sum cannot overflow.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // "42" goes 0, 4, 42. Leading zeros count as digits: "0000000042" gives 42, one more zero
        // is refused.
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

} // namespace hf::server
