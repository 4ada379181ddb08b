/*
 * Looks up a picture by name in a folder that is held open as a descriptor from construction to
 * destruction. find first puts the name through contentTypeOf, whose empty answer means refusal,
 * and only then opens, checks and reads the file. Nothing is cached, so each successful call reads
 * the file afresh.
 */
#include "server/PromoPictures.h"

#include "server/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace hf::server {

namespace {

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

} // namespace

PromoPictures::PromoPictures(const std::filesystem::path& folder) {
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        throw PromoPicturesError("cannot open picture folder " + folder.string() + ": " + std::strerror(errno));
    }
}

PromoPictures::~PromoPictures() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

std::string PromoPictures::contentTypeOf(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.' ||
        !std::all_of(name.begin(), name.end(), isNameCharacter)) {
        return {};
    }
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".png", "image/png"}, {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".webp", "image/webp"},
    };
    for (const auto& [extension, type] : kTypes) {
        // Case counts: "a.png" gets image/png, while "a.PNG" matches nothing and is refused.
        if (name.size() > extension.size() && name.ends_with(extension)) {
            return std::string(type);
        }
    }
    return {};
}

Picture PromoPictures::find(std::string_view name) const {
    Picture picture;
    picture.contentType = contentTypeOf(name);
    if (picture.contentType.empty()) {
        picture.result = PictureLookup::badName;
        return picture;
    }
    if (folder_ < 0) {
        // The result still has its default, missing, but contentType is already filled in, so
        // callers must go by result.
        return picture;
    }
    // One path component opened from the folder itself: no "..", no absolute
    // path and no link can lead outside it. O_NONBLOCK keeps a FIFO from
    // holding the worker.
    const std::string file(name);
    const int fd = ::openat(folder_, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A symbolic link fails to open because of O_NOFOLLOW, with an errno other than ENOENT,
        // and so counts as notServed.
        picture.result = errno == ENOENT ? PictureLookup::missing : PictureLookup::notServed;
        return picture;
    }
    const FileDescriptor closer(fd);
    struct stat info {};
    // Checked on the open descriptor rather than by name, so the file checked is the one read even
    // if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxFileSize) {
        picture.result = PictureLookup::notServed;
        return picture;
    }
    picture.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    // read may return fewer bytes than asked, so it goes on from got; if the file has shrunk since
    // fstat, the final resize cuts off the unfilled tail.
    while (got < picture.bytes.size()) {
        const ssize_t n = ::read(fd, picture.bytes.data() + got, picture.bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    picture.bytes.resize(got);
    picture.result = PictureLookup::found;
    return picture;
}

} // namespace hf::server
