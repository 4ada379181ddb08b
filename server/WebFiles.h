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
#include <cstddef>
#include <filesystem>
#include <stdexcept>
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
    std::string bytes;
    std::string contentType;
    bool gzip = false;  // bytes are the gzip twin
    bool zstd = false;  // bytes are the zstd twin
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

private:
    int folder_ = -1;
};

}  // namespace hf::server
