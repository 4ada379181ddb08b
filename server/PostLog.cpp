#include "server/PostLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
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

std::unique_ptr<PostLog> PostLog::open(const std::filesystem::path& file) {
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
    return log;
}

PostLog::~PostLog() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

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
    std::size_t written = 0;
    while (written < buffer_.size()) {
        const ssize_t n = ::pwrite(fd_, buffer_.data() + written, buffer_.size() - written,
                                   static_cast<off_t>(end_ + written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false; // end_ stays: the next append writes over the part
        }
        written += static_cast<std::size_t>(n);
    }
    end_ += recordBytes;
    fileSize_ = std::max<std::uint64_t>(fileSize_, end_ + kHeader);
    return ::fdatasync(fd_) == 0;
}

bool PostLog::clear() {
    const std::string zeros(kHeader, '\0');
    if (::pwrite(fd_, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size())) {
        return false;
    }
    end_ = 0;
    return true;
}

} // namespace hf::server
