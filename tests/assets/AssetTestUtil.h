#pragma once
// Shared by the asset tests: the generated resource root and small readers.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "engine/FrameCatalogue.h"

namespace assettest {

inline std::string res(const std::string& name) { return std::string(HF_TEST_RES_DIR) + "/" + name; }

inline std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace assettest
