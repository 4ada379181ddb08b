#include "engine/Resources.h"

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

} // namespace engine
