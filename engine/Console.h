#pragma once
// Outside text (network answers, saved files) on its way to a console line:
// control characters escaped so it stays one readable line, and long text cut
// with its full length stated, so a hostile answer cannot flood the console.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

inline constexpr std::size_t kConsoleTextLimit = 300;

// "\n", "\r", "\t", other control bytes and DEL as "\xNN"; past limit bytes (never
// inside a UTF-8 character) the rest becomes "… (N bytes)".
std::string consoleText(std::string_view outside, std::size_t limit = kConsoleTextLimit);

} // namespace engine
