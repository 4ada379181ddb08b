// Outside text on a console line: one line, escaped, bounded.
#include <gtest/gtest.h>

#include <string>

#include "engine/Console.h"

namespace {

// Runs a table of inputs through consoleText and compares the whole result: escapes, UTF-8 left as
// it is, and the cut at a byte limit.
TEST(ConsoleText, EscapesControlsAndCutsLongTextWithItsLength) {
    struct Case {
        const char* what;
        std::string in;
        std::size_t limit;
        std::string out;
    };
    // 3 << 20 is 3145728, the length the cut line must report.
    const std::string big(3u << 20, 'x');
    // The length 5 keeps the NUL inside the string. "ab" with a two-byte é is 4 bytes, so limit 3
    // cuts back to 2.
    const Case cases[] = {
        {"plain text stays", "1234", 300, "1234"},
        {"newlines and tabs", "a\nb\r\tc", 300, "a\\nb\\r\\tc"},
        {"NUL and other controls", std::string("a\0b\x1b\x7f", 5), 300, "a\\x00b\\x1B\\x7F"},
        {"UTF-8 stays",
         "Pr\xC3\xA9"
         "f\xC3\xA9r\xC3\xA9",
         300,
         "Pr\xC3\xA9"
         "f\xC3\xA9r\xC3\xA9"},
        {"cut with the full length", big, 300, std::string(300, 'x') + "\xE2\x80\xA6 (3145728 bytes)"},
        {"never inside a character", "ab\xC3\xA9", 3, "ab\xE2\x80\xA6 (4 bytes)"},
        {"exactly the limit is not cut", "abc", 3, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::consoleText(c.in, c.limit), c.out) << c.what;
}

} // namespace
