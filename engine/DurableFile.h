#pragma once
// Durable writes, the one way every writer of the game replaces a file: the
// data goes to a temporary file in the final folder, is flushed to disk, the
// temporary file is renamed over the final name and the folder is flushed. The
// final name always refers to a complete old or a complete new file.
//
// Errors: reported by return values with the errno of the failed step. Nothing
// throws.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// Writes all n bytes, resuming after interruptions and short writes; false
// (errno set) on an error.
bool writeAll(int fd, const char* data, std::size_t n);
inline bool writeAll(int fd, std::string_view data) { return writeAll(fd, data.data(), data.size()); }

// Flushes a descriptor to disk, 0 on success as fsync; empty means fsync.
using SyncFunction = std::function<int(int fd)>;

// Flushes a folder's entries (a rename in it) to disk; false (errno set) on an error.
bool syncDirectory(const std::string& folder, const SyncFunction& sync = {});

// A file being written under a temporary name next to its final name. Destroyed
// before commit() succeeded, it closes and removes the temporary file.
class PendingFile {
public:
    enum class Outcome {
        durable,    // renamed into place and on disk
        notFlushed, // renamed into place, but the folder flush failed
        failed,     // nothing replaced: the final name still holds the old file
    };

    // Creates folder/<tempStem>XXXXXX (a unique suffix); check isOpen().
    PendingFile(const std::string& folder, const std::string& finalName, const std::string& tempStem,
                SyncFunction sync = {});
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // errno of the first failed step, 0 while none failed.
    int error() const { return error_; }
    const std::string& finalPath() const { return finalPath_; }

    // Appends bytes; false (error() set) on a failure, after which commit() fails.
    bool write(const char* data, std::size_t n);
    bool write(std::string_view data) { return write(data.data(), data.size()); }

    // Flushes, closes and renames the file into place, then flushes the folder.
    // Called once.
    Outcome commit();

private:
    std::string folder_;
    std::string finalPath_;
    std::string tempPath_;
    SyncFunction sync_;
    int fd_ = -1;
    int error_ = 0;
};

// Replaces folder/name by a file holding data, as PendingFile does. tempStem
// names the temporary file (folder/<tempStem>XXXXXX); errnoOut receives the
// errno of a failed step.
PendingFile::Outcome writeFileDurably(const std::string& folder, const std::string& name, std::string_view data,
                                      const std::string& tempStem, int& errnoOut, const SyncFunction& sync = {});

} // namespace engine
