// The JSON reader: never crashes, and what it decodes writes back to text that
// decodes to the same value.
#include <cstdlib>

#include "FuzzInput.h"
#include "engine/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = engine::Json::parse(fuzzText(data, size));
    if (!value) return 0;
    auto again = engine::Json::parse(value->dump());
    // NaN never decodes, so a decoded value equals itself.
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
