#pragma once
// The pictures that the promotion entries name, served from one folder:
//   GET /promo/NAME   the file NAME of the folder, with its image content type
// NAME is one plain file name: 1 to 128 characters from A-Z a-z 0-9 . _ -, not
// starting with '.', ending in .png, .jpg, .jpeg, .gif or .webp. The file is
// opened relative to the folder without following a symbolic link, so no name
// reaches anything outside it.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hf::server {

enum class PictureLookup {
    found,
    badName,   // not a plain picture name: refused before the folder is read
    missing,   // no such file, or the service has no folder
    notServed, // a link, a folder or another kind of file, or too large
};

struct Picture {
    PictureLookup result = PictureLookup::missing;
    std::string bytes;
    std::string contentType;
};

class PromoPicturesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PromoPictures {
public:
    static constexpr std::size_t kMaxNameLength = 128;
    static constexpr std::size_t kMaxFileSize = 4u << 20;

    // No folder: every lookup is missing.
    PromoPictures() = default;
    // Throws PromoPicturesError when the folder cannot be opened.
    explicit PromoPictures(const std::filesystem::path& folder);
    ~PromoPictures();
    PromoPictures(const PromoPictures&) = delete;
    PromoPictures& operator=(const PromoPictures&) = delete;

    // Thread-safe.
    Picture find(std::string_view name) const;

    // The image content type of a name's extension; empty for a name that is
    // not a plain picture name.
    static std::string contentTypeOf(std::string_view name);

private:
    int folder_ = -1;
};

} // namespace hf::server
