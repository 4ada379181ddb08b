// The driver's command parser: each line is a command or an error with a reason.
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "engine/headless/Driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzzText(data, size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string error;
        auto cmd = engine::headless::parseCommand(std::string(text.substr(start, end - start)), error);
        if (!cmd && error.empty()) std::abort();
        start = end + 1;
    }
    return 0;
}
