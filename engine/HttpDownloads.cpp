/*
 * Tests a name rule by rule and returns the message of the first one broken, so "a..b" is refused
 * for its dots.
 */
#include "engine/HttpDownloads.h"

namespace engine {

std::string downloadNameProblem(const std::string& name) {
    if (name.empty()) return "download file name is empty";
    if (name.size() > kMaxDownloadName) return "download file name is too long";
    if (name.front() == '.') return "download file name must not start with '.'";
    if (name.find("..") != std::string::npos) return "download file name must not contain '..'";
    // Read as unsigned, UTF-8 bytes from 0x80 up do not compare below 0x20.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return "download file name must be a plain name";
    }
    return {};
}

} // namespace engine
