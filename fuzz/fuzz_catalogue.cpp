// Frame catalogues and particle descriptions: the two loaders of generated
// JSON that a damaged resource folder could feed anything.
#include "FuzzInput.h"
#include "engine/FrameCatalogue.h"
#include "engine/Json.h"
#include "engine/Particles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzzText(data, size);
    (void)engine::parseFrameCatalogue(text);
    if (auto json = engine::Json::parse(text)) {
        std::string error;
        (void)engine::parseParticleDescription(*json, &error);
    }
    return 0;
}
