/*
 * Replaces a file by way of a temporary one in the same folder, so the rename stays within one
 * directory. The constructor creates the temporary file, write() fills it and commit() puts it in
 * place. These steps share error_, which holds the first errno and makes the later steps skip
 * their work. An empty tempPath_ means the destructor has nothing to delete.
 */
#include "engine/DurableFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace engine {
namespace {

int runSync(const SyncFunction& sync, int fd) { return sync ? sync(fd) : ::fsync(fd); }

} // namespace

bool writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero return sets no errno and would loop forever, so it becomes an error with its own
        // code.
        if (w == 0) {
            errno = EIO;
            return false;
        }
        // After a short write of 4 of 10 bytes, the next pass writes 6 from data + 4.
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool syncDirectory(const std::string& folder, const SyncFunction& sync) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = runSync(sync, fd) == 0;
    // Saved because close() may overwrite the errno of a failed flush.
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

PendingFile::PendingFile(const std::string& folder, const std::string& finalName, const std::string& tempStem,
                         SyncFunction sync)
    : folder_(folder), finalPath_(folder + "/" + finalName), tempPath_(folder + "/" + tempStem + "XXXXXX"),
      sync_(std::move(sync)) {
    // mkostemp replaces the X's in place, so tempPath_ then holds the real name.
    fd_ = ::mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        tempPath_.clear();
    }
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

bool PendingFile::write(const char* data, std::size_t n) {
    if (error_ != 0 || fd_ < 0) return false;
    if (writeAll(fd_, data, n)) return true;
    error_ = errno;
    return false;
}

PendingFile::Outcome PendingFile::commit() {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return Outcome::failed;
    }
    if (error_ == 0 && runSync(sync_, fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    // Cleared even when close() failed, so the destructor can't close a descriptor number reused
    // elsewhere.
    fd_ = -1;
    if (error_ == 0 && ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) error_ = errno;
    if (error_ != 0) return Outcome::failed; // the destructor removes the temporary file
    tempPath_.clear();                       // it is the final file now
    if (!syncDirectory(folder_, sync_)) {
        error_ = errno;
        return Outcome::notFlushed;
    }
    return Outcome::durable;
}

PendingFile::Outcome writeFileDurably(const std::string& folder, const std::string& name, std::string_view data,
                                      const std::string& tempStem, int& errnoOut, const SyncFunction& sync) {
    PendingFile file(folder, name, tempStem, sync);
    PendingFile::Outcome outcome = PendingFile::Outcome::failed;
    if (file.isOpen()) {
        // The result can be ignored: a failed write leaves error_ set, and commit() then closes
        // without renaming.
        file.write(data);
        outcome = file.commit();
    }
    errnoOut = file.error();
    return outcome;
}

} // namespace engine
