// The replay reader: any bytes are refused with a reason or read; what it reads
// writes back to a file that reads as the same replay.
#include <cstdlib>

#include "FuzzInput.h"
#include "code/Replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = code::decodeReplay(fuzzText(data, size));
    if (!read.replay) {
        if (read.error.empty()) std::abort();
        return 0;
    }
    if (!read.error.empty()) std::abort();
    auto again = code::decodeReplay(code::encodeReplay(*read.replay));
    if (!again.replay || !(*again.replay == *read.replay)) std::abort();
    return 0;
}
