#include "server/PostLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace hf::server {

namespace {

// Record: u32 payload length, u64 checksum of the payload, then the payload:
// u16 app length, app, u16 device length, device, i64 score, i64 stamp. All
// little-endian, as the machines it runs on store them.
constexpr std::size_t kHeader = 4 + 8;
constexpr std::size_t kMaxPayload = 2 + 255 + 2 + 255 + 8 + 8;
// The file's size from the first opening on.
constexpr std::uint64_t kCapacity = 2 << 20;
// The unit of a direct write, and its memory's alignment: a multiple of every
// usual device block.
constexpr std::uint64_t kBlock = 4096;

std::uint64_t checksum(const char* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    }
    return hash;
}

template <class T> void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <class T> bool take(const std::string& in, std::size_t& at, std::size_t end, T& value) {
    if (end - at < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, in.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

bool takeText(const std::string& in, std::size_t& at, std::size_t end, std::string& text) {
    std::uint16_t size = 0;
    if (!take(in, at, end, size) || end - at < size) {
        return false;
    }
    text.assign(in, at, size);
    at += size;
    return true;
}

} // namespace

std::unique_ptr<PostLog> PostLog::open(const std::filesystem::path& file, Writes writes) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    struct stat info {};
    ::fstat(fd, &info);
    std::unique_ptr<PostLog> log(new PostLog(fd, static_cast<std::uint64_t>(info.st_size)));
    if (static_cast<std::uint64_t>(info.st_size) < kCapacity) {
        // Written once with zeros: records then overwrite blocks the file
        // already has, so syncing them syncs no change of its size or layout.
        const std::string zeros(kCapacity - static_cast<std::uint64_t>(info.st_size), '\0');
        if (::pwrite(fd, zeros.data(), zeros.size(), info.st_size) != static_cast<ssize_t>(zeros.size()) ||
            ::fsync(fd) != 0) {
            throw std::runtime_error("cannot prepare " + file.string() + ": " + std::strerror(errno));
        }
        log->fileSize_ = kCapacity;
    }
    log->end_ = log->scan(nullptr);
    // The block the next record starts in, as the file holds it: a direct
    // write rewrites it whole.
    const std::uint64_t blockStart = log->end_ - log->end_ % kBlock;
    log->tailBlock_.resize(log->end_ - blockStart);
    if (!log->tailBlock_.empty() &&
        ::pread(fd, log->tailBlock_.data(), log->tailBlock_.size(), static_cast<off_t>(blockStart)) !=
            static_cast<ssize_t>(log->tailBlock_.size())) {
        throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
    }
    // Not every file system takes direct writes (tmpfs before Linux 6.6): there the
    // records go through the page cache and fdatasync.
    if (writes == Writes::directWhereAllowed) {
        log->directFd_ = ::open(file.c_str(), O_WRONLY | O_DIRECT | O_DSYNC | O_CLOEXEC);
    }
    return log;
}

PostLog::~PostLog() {
    if (directFd_ >= 0) {
        ::close(directFd_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void PostLog::FreeAligned::operator()(char* p) const { std::free(p); }

std::vector<PostRecord> PostLog::read() const {
    std::vector<PostRecord> records;
    scan(&records);
    return records;
}

std::uint64_t PostLog::scan(std::vector<PostRecord>* records) const {
    std::string bytes;
    bytes.resize(fileSize_);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    std::size_t at = 0;
    while (bytes.size() - at >= kHeader) {
        std::uint32_t length = 0;
        std::uint64_t sum = 0;
        std::size_t field = at;
        take(bytes, field, bytes.size(), length);
        take(bytes, field, bytes.size(), sum);
        if (length == 0 || length > kMaxPayload || bytes.size() - field < length ||
            checksum(bytes.data() + field, length) != sum) {
            break; // the zeros after the last record, or a torn write
        }
        const std::size_t end = field + length;
        PostRecord record;
        if (!takeText(bytes, field, end, record.appId) || !takeText(bytes, field, end, record.deviceId) ||
            !take(bytes, field, end, record.score) || !take(bytes, field, end, record.stamp) || field != end) {
            break;
        }
        if (records) {
            records->push_back(std::move(record));
        }
        at = end;
    }
    return at;
}

bool PostLog::append(const std::vector<PostRecord>& records) {
    buffer_.clear();
    for (const PostRecord& record : records) {
        if (record.appId.size() > 255 || record.deviceId.size() > 255) {
            return false; // the service's ids are far shorter
        }
        std::string payload;
        put(payload, static_cast<std::uint16_t>(record.appId.size()));
        payload += record.appId;
        put(payload, static_cast<std::uint16_t>(record.deviceId.size()));
        payload += record.deviceId;
        put(payload, record.score);
        put(payload, record.stamp);
        put(buffer_, static_cast<std::uint32_t>(payload.size()));
        put(buffer_, checksum(payload.data(), payload.size()));
        buffer_ += payload;
    }
    // A zero header after the last record ends the list there, whatever
    // older records lie beyond it.
    const std::size_t recordBytes = buffer_.size();
    buffer_.append(kHeader, '\0');
    if (!writeAtEnd()) {
        return false; // end_ stays: the next append writes over the part
    }
    end_ += recordBytes;
    fileSize_ = std::max<std::uint64_t>(fileSize_, end_ + kHeader);
    return true;
}

bool PostLog::writeAtEnd() {
    if (directFd_ < 0) {
        std::size_t written = 0;
        while (written < buffer_.size()) {
            const ssize_t n = ::pwrite(fd_, buffer_.data() + written, buffer_.size() - written,
                                       static_cast<off_t>(end_ + written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(n);
        }
        return ::fdatasync(fd_) == 0;
    }
    // Whole blocks from the one end_ lies in: its bytes before end_ as they
    // are, then the records and the zero header, zeros to the block's end.
    const std::uint64_t from = end_ - tailBlock_.size();
    const std::size_t used = tailBlock_.size() + buffer_.size();
    const std::size_t bytes = (used + kBlock - 1) / kBlock * kBlock;
    if (bytes > blocksCapacity_) {
        const std::size_t capacity = std::max<std::size_t>(bytes, 16 * kBlock);
        blocks_.reset(static_cast<char*>(std::aligned_alloc(kBlock, capacity)));
        if (!blocks_) {
            blocksCapacity_ = 0;
            return false;
        }
        blocksCapacity_ = capacity;
    }
    char* out = blocks_.get();
    std::memcpy(out, tailBlock_.data(), tailBlock_.size());
    std::memcpy(out + tailBlock_.size(), buffer_.data(), buffer_.size());
    std::memset(out + used, 0, bytes - used);
    if (!writeBlocks(from, bytes)) {
        return false;
    }
    // The new end's block, up to the new end (the zero header is not kept).
    const std::size_t newEnd = used - kHeader; // from `from`
    const std::size_t newBlockStart = newEnd - newEnd % kBlock;
    tailBlock_.assign(out + newBlockStart, newEnd - newBlockStart);
    return true;
}

bool PostLog::writeBlocks(std::uint64_t from, std::size_t bytes) {
    std::size_t written = 0;
    while (written < bytes) {
        const ssize_t n = ::pwrite(directFd_, blocks_.get() + written, bytes - written,
                                   static_cast<off_t>(from + written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || static_cast<std::size_t>(n) % kBlock != 0) {
            return false; // a direct write stops only at a block's edge
        }
        written += static_cast<std::size_t>(n);
    }
    return true; // O_DSYNC: durable once written
}

bool PostLog::clear() {
    if (directFd_ >= 0) {
        if (blocksCapacity_ < kBlock) {
            blocks_.reset(static_cast<char*>(std::aligned_alloc(kBlock, 16 * kBlock)));
            if (!blocks_) {
                blocksCapacity_ = 0;
                return false;
            }
            blocksCapacity_ = 16 * kBlock;
        }
        std::memset(blocks_.get(), 0, kBlock);
        if (!writeBlocks(0, kBlock)) {
            return false;
        }
    } else {
        const std::string zeros(kHeader, '\0');
        if (::pwrite(fd_, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size())) {
            return false;
        }
    }
    end_ = 0;
    tailBlock_.clear();
    return true;
}

} // namespace hf::server
