/*
 * Holds the one resource root string, joins asset names to it, and finds a folder by probing for
 * the marker file. findResourceRoot only returns its choice; the caller must hand that to
 * setResourceRoot for paths to use it.
 */
#include "engine/Resources.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace engine {
namespace {
std::string& root() {
    static std::string r = "res";
    return r;
}
} // namespace

void setResourceRoot(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    root() = std::move(dir);
}
const std::string& resourceRoot() { return root(); }
std::string resourcePath(std::string_view name) {
    std::string p = root();
    p += '/';
    p += name;
    return p;
}

std::string findResourceRoot(const ResourceSearch& search) {
    namespace fs = std::filesystem;
    if (!search.given.empty()) return search.given;
    const fs::path program(search.programDir);
    const fs::path beside = program / "res";
    std::vector<fs::path> candidates{beside};
    // With /opt/bin and ../share/game this gives /opt/share/game; an absolute installedDir
    // replaces programDir altogether.
    if (!search.installedDir.empty()) candidates.push_back((program / search.installedDir).lexically_normal());
    for (const auto& dir : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(dir / kResourceMarker, ec)) return dir.string();
    }
    return beside.string();
}

} // namespace engine
