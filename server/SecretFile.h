#pragma once
// Reading a small secret from a file: a regular file of at most 4 KiB, its
// trailing blanks and line ends dropped. The content never appears in a message.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hf::server {

struct SecretFile {
    enum class Status { read, missing, failed };
    Status status = Status::failed;
    std::string content; // when read
    std::string error;   // when failed: one line naming the file, never its content
};

inline constexpr std::size_t kMaxSecretFileSize = 4096;

// `what` names the file in messages ("pseudonym key file"). A file that group
// or others may read adds a warning.
SecretFile readSecretFile(const std::filesystem::path& path, std::string_view what, std::vector<std::string>& warnings);

} // namespace hf::server
