#include "engine/HttpDownloads.h"

#include <cerrno>
#include <unistd.h>

namespace engine {

std::string downloadNameProblem(const std::string& name) {
    if (name.empty()) return "download file name is empty";
    if (name.size() > kMaxDownloadName) return "download file name is too long";
    if (name.front() == '.') return "download file name must not start with '.'";
    if (name.find("..") != std::string::npos) return "download file name must not contain '..'";
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return "download file name must be a plain name";
    }
    return {};
}

bool writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace engine
