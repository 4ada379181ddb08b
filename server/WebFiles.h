#pragma once
// The built browser game (scripts/build-web), served from one folder beside
// the API:
//   GET /                 index.html
//   GET /PATH             the file PATH of the folder
// Each path component is 1 to 128 characters from A-Z a-z 0-9 . _ -, not
// starting with '.'; the extension names one of a few known content types
// (application/wasm for .wasm). Components are opened one by one from the
// folder itself, following no symbolic link, so no path reaches anything
// outside it. A zstd twin "NAME.zst" beside the file is sent instead, with
// Content-Encoding zstd, when the client takes zstd; else a gzip twin
// "NAME.gz", with Content-Encoding gzip, when it takes gzip.
//
// A file's bytes are read once and shared, read-only, by every answer that
// sends them: a thousand slow readers of one file hold one copy of it. The copy
// goes with the last answer, and a file changed on disk (another inode, size or
// time) is read again.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <string>
#include <string_view>

namespace hf::server {

enum class WebLookup {
    found,
    badPath,   // not a path of plain names with a known extension
    missing,   // no such file
    notServed, // a link, a folder or another kind of file, or too large
};

struct WebFile {
    WebLookup result = WebLookup::missing;
    std::shared_ptr<const std::string> bytes; // set when found
    std::string contentType;
    bool gzip = false; // bytes are the gzip twin
    bool zstd = false; // bytes are the zstd twin
};

class WebFilesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WebFiles {
public:
    static constexpr std::size_t kMaxComponent = 128;
    static constexpr std::size_t kMaxDepth = 8;
    static constexpr std::size_t kMaxFileSize = 64u << 20;

    // Throws WebFilesError when the folder cannot be opened.
    explicit WebFiles(const std::filesystem::path& folder);
    ~WebFiles();
    WebFiles(const WebFiles&) = delete;
    WebFiles& operator=(const WebFiles&) = delete;

    // Thread-safe. path is the request's path, as sent (not decoded).
    WebFile find(std::string_view path, bool acceptsGzip, bool acceptsZstd = false) const;

    // The content type of a file name's extension; empty when not served.
    static std::string contentTypeOf(std::string_view name);

    // Whether an Accept-Encoding header's value takes gzip (a "gzip" coding
    // without q=0).
    static bool takesGzip(std::string_view acceptEncoding) { return takesCoding(acceptEncoding, "gzip"); }
    static bool takesZstd(std::string_view acceptEncoding) { return takesCoding(acceptEncoding, "zstd"); }
    // Whether it takes the coding (lower case) without q=0.
    static bool takesCoding(std::string_view acceptEncoding, std::string_view coding);

    // Files whose bytes are held by an answer now (for tests).
    std::size_t sharedCopies() const;

private:
    enum class Opened { ok, missing, notServed };
    Opened read(int dir, const std::string& name, std::shared_ptr<const std::string>& bytes) const;

    // device, inode, size, modification time (s, ns)
    using Identity = std::tuple<unsigned long, unsigned long, long, long, long>;

    int folder_ = -1;
    mutable std::mutex mutex_;
    mutable std::map<Identity, std::weak_ptr<const std::string>> copies_;
};

} // namespace hf::server
