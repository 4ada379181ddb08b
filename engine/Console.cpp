/*
 * Picks a cut point that splits no UTF-8 character, then copies the bytes before it, escaping
 * control bytes.
 */
#include "engine/Console.h"

#include <cstdio>

namespace engine {

std::string consoleText(std::string_view outside, std::size_t limit) {
    std::size_t keep = outside.size();
    if (keep > limit) {
        // outside[keep] is the first byte dropped: with limit 300, a character on bytes 299 to 301
        // moves the cut to 299.
        keep = limit;
        // Back to the start of a UTF-8 character (continuation bytes are 10xxxxxx).
        while (keep > 0 && (static_cast<unsigned char>(outside[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string out;
    out.reserve(keep + 16);
    for (std::size_t i = 0; i < keep; ++i) {
        const auto c = static_cast<unsigned char>(outside[i]);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    // Counts the input's bytes, not the escaped text's.
    if (keep < outside.size()) out += "\xE2\x80\xA6 (" + std::to_string(outside.size()) + " bytes)";
    return out;
}

} // namespace engine
