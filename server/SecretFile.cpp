/*
 * Opens a file once and makes each check on that descriptor, so type, size and mode belong to the
 * very file that is read. Only a missing file is told apart from other failures; loose permissions
 * add a warning and the read goes on.
 */
#include "server/SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hf::server {

namespace {

// Leading blanks stay, and a file of blanks alone gives an empty content with status read.
std::string trimTrailingSpace(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

SecretFile failed(std::string error) { return SecretFile{SecretFile::Status::failed, {}, std::move(error)}; }

} // namespace

SecretFile readSecretFile(const std::filesystem::path& path, std::string_view what,
                          std::vector<std::string>& warnings) {
    const std::string name = std::string(what) + " " + path.string();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return SecretFile{SecretFile::Status::missing, {}, {}};
        }
        return failed("cannot open " + name + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failed(name + " is not a regular file");
    }
    // Checked before the buffer is allocated from this size; exactly 4096 bytes still pass.
    if (static_cast<std::size_t>(info.st_size) > kMaxSecretFileSize) {
        ::close(fd);
        return failed(name + " is larger than 4096 bytes");
    }
    // Mode 0640 leaves 0040 under the mask and warns; 0600 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        warnings.push_back(name + " is accessible to other users; chmod 600 it");
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // If the file shrank after fstat, this drops the zero bytes never filled.
    content.resize(done);
    return SecretFile{SecretFile::Status::read, trimTrailingSpace(std::move(content)), {}};
}

} // namespace hf::server
