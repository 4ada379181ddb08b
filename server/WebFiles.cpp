/*
 * Turns a request path into the content type and bytes of a file below a folder that is kept open
 * as a descriptor. find splits the path into checked names, walks down the folders with openat and
 * tries the zstd twin, the gzip twin and the plain file in that order. read opens each candidate
 * and looks for its identity in a map of weak pointers, so a copy still in use is handed out
 * again. That map is the one member that changes after construction; mutex_ guards it, but is not
 * held while a file is read.
 */
#include "server/WebFiles.h"

#include "server/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace hf::server {

namespace {

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Refusing a leading '.' rules out "." and ".." as well as hidden files. '%' is not a name
// character, so a percent-encoded path is refused, not decoded.
bool isPlainName(std::string_view name) {
    return !name.empty() && name.size() <= WebFiles::kMaxComponent && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), isNameCharacter);
}

// The components of a request path, or nothing when one is not a plain name.
std::optional<std::vector<std::string>> components(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string> out;
    path.remove_prefix(1);
    while (true) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // Only the end of the path may be empty: "/js/" gives "js", "index.html". In "/js//a.js"
        // the empty part still has a slash after it, so it falls through to isPlainName, which
        // refuses it.
        if (slash == std::string_view::npos && part.empty()) {
            out.emplace_back("index.html"); // "/" or "DIR/"
            break;
        }
        if (!isPlainName(part) || out.size() >= WebFiles::kMaxDepth) {
            return std::nullopt;
        }
        out.emplace_back(part);
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return out;
}

// The size of bytes says how much to read. A short read goes on where it stopped; an end of file
// before the buffer is full is a failure, while an empty buffer succeeds without a read.
bool readAll(int fd, std::string& bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

WebFiles::WebFiles(const std::filesystem::path& folder) {
    // Lookups start from this descriptor, not from the path, so renaming the folder later does not
    // change what is served.
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        throw WebFilesError("cannot open web folder " + folder.string() + ": " + std::strerror(errno));
    }
}

WebFiles::~WebFiles() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

std::string WebFiles::contentTypeOf(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},
        {".json", "application/json"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [extension, type] : kTypes) {
        // A name needs something before its extension, and case counts: ".js" and "A.JS" both get
        // no type. Twins are not in the table, so a request for "a.js.gz" itself is a bad path.
        if (name.size() > extension.size() && name.ends_with(extension)) {
            return std::string(type);
        }
    }
    return {};
}

bool WebFiles::takesCoding(std::string_view header, std::string_view want) {
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        // The item is cut off before it is looked at, so the continue below moves on to the next
        // one. For "gzip" in "br, GZIP;q=0.5", "br" is skipped, then " GZIP" becomes "gzip" and
        // its q decides.
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        auto trim = [](std::string_view s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
            return s;
        };
        const auto semicolon = item.find(';');
        std::string coding(trim(item.substr(0, semicolon)));
        std::transform(coding.begin(), coding.end(), coding.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (coding != want) {
            continue;
        }
        if (semicolon == std::string_view::npos) {
            return true;
        }
        // "q=0", "q=0.0", "q=0.000": refused.
        std::string_view q = trim(item.substr(semicolon + 1));
        if (q.size() >= 2 && (q[0] == 'q' || q[0] == 'Q') && q[1] == '=') {
            q.remove_prefix(2);
            // "0.5" is not zero because of its 5. The first item that names the coding settles the
            // answer; later ones are not read.
            const bool zero = !q.empty() && q[0] == '0' &&
                              std::all_of(q.begin() + 1, q.end(), [](char c) { return c == '.' || c == '0'; });
            return !zero;
        }
        return true;
    }
    return false;
}

// Reads name from dir: a regular file of at most kMaxFileSize, not a link; the
// copy of an unchanged file that an answer still holds is shared.
WebFiles::Opened WebFiles::read(int dir, const std::string& name, std::shared_ptr<const std::string>& bytes) const {
    // O_NONBLOCK keeps a FIFO from holding the worker.
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // With O_NOFOLLOW a symbolic link fails with ELOOP, so it counts as notServed and not as
    // missing.
    if (fd < 0) {
        return errno == ENOENT ? Opened::missing : Opened::notServed;
    }
    const FileDescriptor file(fd);
    struct stat info {};
    // Asked of the open descriptor, not of the name, so the checks hold for the very file that is
    // read below, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > WebFiles::kMaxFileSize) {
        return Opened::notServed;
    }
    const Identity identity{static_cast<unsigned long>(info.st_dev), static_cast<unsigned long>(info.st_ino),
                            static_cast<long>(info.st_size), static_cast<long>(info.st_mtim.tv_sec),
                            static_cast<long>(info.st_mtim.tv_nsec)};
    {
        std::lock_guard lock(mutex_);
        if (auto found = copies_.find(identity); found != copies_.end()) {
            // A null here means the last holder has let go of the copy; the entry is stale and the
            // file is read again.
            if ((bytes = found->second.lock())) {
                return Opened::ok;
            }
        }
    }
    // Read without the lock, so a slow disk does not hold up other requests. Two threads may thus
    // read the same file at once, which is settled below.
    auto fresh = std::make_shared<std::string>(static_cast<std::size_t>(info.st_size), '\0');
    if (!readAll(fd, *fresh)) {
        return Opened::notServed; // shorter than it said: changing under us
    }
    std::lock_guard lock(mutex_);
    auto& slot = copies_[identity];
    if (auto other = slot.lock()) { // read at the same time by another thread
        bytes = std::move(other);
        return Opened::ok;
    }
    // bytes keeps the new copy alive from here on, so the sweep below cannot take its entry for an
    // expired one.
    slot = fresh;
    bytes = std::move(fresh);
    // Drop the entries of copies no answer holds any more.
    for (auto it = copies_.begin(); it != copies_.end();) {
        it = it->second.expired() ? copies_.erase(it) : std::next(it);
    }
    return Opened::ok;
}

std::size_t WebFiles::sharedCopies() const {
    std::lock_guard lock(mutex_);
    std::size_t live = 0;
    for (const auto& [identity, copy] : copies_) {
        // Expired entries stay in the map until the next fresh read sweeps them, so the map's size
        // would count too many.
        live += copy.expired() ? 0 : 1;
    }
    return live;
}

WebFile WebFiles::find(std::string_view path, bool acceptsGzip, bool acceptsZstd) const {
    WebFile file;
    auto parts = components(path);
    // The type comes from the name asked for, so a twin is sent with the type of its original:
    // "a.wasm.zst" goes out as application/wasm.
    if (!parts || (file.contentType = contentTypeOf(parts->back())).empty()) {
        file.result = WebLookup::badPath;
        return file;
    }
    // Down the folders, one component at a time.
    int dir = folder_;
    std::optional<FileDescriptor> held;
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        const int next = ::openat(dir, (*parts)[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            file.result = errno == ENOENT ? WebLookup::missing : WebLookup::notServed;
            return file;
        }
        // The parent has done its work once next is open, so its holder can be replaced. folder_
        // is never put in held, as later requests start from it.
        held.emplace(next);
        dir = next;
    }
    const std::string& name = parts->back();
    // A twin that is missing, too large or a link is no error: the next candidate is tried, and
    // only the plain file's outcome is reported as a failure.
    if (acceptsZstd && read(dir, name + ".zst", file.bytes) == Opened::ok) {
        file.zstd = true;
        file.result = WebLookup::found;
        return file;
    }
    file.bytes.reset();
    if (acceptsGzip && read(dir, name + ".gz", file.bytes) == Opened::ok) {
        file.gzip = true;
        file.result = WebLookup::found;
        return file;
    }
    file.bytes.reset();
    switch (read(dir, name, file.bytes)) {
    case Opened::ok: file.result = WebLookup::found; break;
    case Opened::missing: file.result = WebLookup::missing; break;
    case Opened::notServed: file.result = WebLookup::notServed; break;
    }
    return file;
}

} // namespace hf::server
