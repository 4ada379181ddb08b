#pragma once
// A durable journal of the new bests that a SQLite store has committed without
// syncing: each group commit appends its records here and syncs this one small
// file, a few dozen bytes a post instead of the pages the commit rewrote (the
// file is made at its full size once, so a sync writes records only). After
// a crash the records are applied again on opening (a record sets a best only
// where it is higher, so applying one twice changes nothing); once the
// database file itself has been synced, the journal is emptied.
//
// Where the file system allows it, records are written past the page cache
// (O_DIRECT | O_DSYNC) in whole blocks, the first one's earlier bytes kept in
// memory: one system call writes and syncs them, without the page cache's
// write-back work. Elsewhere they are written and then synced (fdatasync).
// The bytes on disk are the same either way.
//
// One process at a time: the file is locked; a second store on the same
// database gets no journal (open() fails) and syncs every commit instead.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hf::server {

struct PostRecord {
    std::string appId;
    std::string deviceId;
    std::int64_t score = 0;
    std::int64_t stamp = 0; // the tie stamp the store gave it
};

class PostLog {
public:
    enum class Writes {
        directWhereAllowed, // past the page cache where the file system takes it
        throughPageCache,   // always written, then synced (as where it does not)
    };

    // Opens (creating, mode 0600) and locks the file; null when another
    // process holds it. Throws std::runtime_error when it cannot be opened.
    static std::unique_ptr<PostLog> open(const std::filesystem::path& file, Writes writes = Writes::directWhereAllowed);
    ~PostLog();
    PostLog(const PostLog&) = delete;
    PostLog& operator=(const PostLog&) = delete;

    // Every whole record since the last clear, in the order written; a torn or
    // damaged one (a crash in the middle of a write) ends the list.
    std::vector<PostRecord> read() const;

    // Appends the records and syncs the file: durable when this returns true.
    bool append(const std::vector<PostRecord>& records);

    // Empties the log; call only when everything in it is durable elsewhere.
    // Not synced: after a crash the records of before may be read again.
    bool clear();

    // Bytes of records since the last clear.
    std::uint64_t size() const { return end_; }

    // Whether records go past the page cache (see above).
    bool writesDirectly() const { return directFd_ >= 0; }

private:
    PostLog(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}
    // The end of the valid records; the records themselves when asked.
    std::uint64_t scan(std::vector<PostRecord>* records) const;
    // Writes buffer_ at end_ and makes it durable.
    bool writeAtEnd();
    bool writeBlocks(std::uint64_t from, std::size_t bytes);

    struct FreeAligned {
        void operator()(char* p) const;
    };

    int fd_ = -1;       // holds the lock; reads
    int directFd_ = -1; // O_DIRECT | O_DSYNC writes, where the file system allows them
    std::uint64_t fileSize_ = 0;
    std::uint64_t end_ = 0;
    std::string buffer_;
    // The bytes of the block holding end_, from its start to end_, as on disk.
    std::string tailBlock_;
    std::unique_ptr<char, FreeAligned> blocks_; // aligned room for a direct write
    std::size_t blocksCapacity_ = 0;
};

} // namespace hf::server
