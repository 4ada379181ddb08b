// The storage file: any bytes on disk give a working store (damaged files are
// kept aside), and a value set afterwards reads back after a restart. Saves
// skip the flush to disk: it would cost most of each input, and what survives
// a power cut is the durability tests' business.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "FuzzInput.h"
#include "engine/Storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const fs::path dir = fs::temp_directory_path() / ("hf-fuzz-storage-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    std::ofstream(dir / "preferences.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    engine::StorageOptions options;
    options.sync = [](int) { return 0; };
    {
        engine::Storage s(dir.string(), options);
        (void)s.all();
        if (!s.set("fuzz", 1.0)) std::abort();
    }
    engine::Storage again(dir.string(), options);
    auto v = again.get("fuzz");
    if (!v || !std::holds_alternative<double>(*v) || std::get<double>(*v) != 1.0) std::abort();
    return 0;
}
