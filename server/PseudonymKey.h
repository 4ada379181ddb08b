#pragma once
// Where the pseudonym key comes from, in this order: a key file named on the
// command line, the environment variable HOLDFAST_PSEUDONYM_KEY, or a key made
// once at random and kept beside the database (mode 0600) for later starts.
// The key itself never appears in a message, a log line or an exception.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hf::server {

inline constexpr const char* kPseudonymKeyEnv = "HOLDFAST_PSEUDONYM_KEY";

struct PseudonymKeySettings {
    std::optional<std::filesystem::path> keyFile{}; // --pseudonym-key-file
    std::optional<std::string> environmentKey{};    // value of HOLDFAST_PSEUDONYM_KEY
    std::filesystem::path databasePath{};           // the generated key lives beside it
    // Flushes a descriptor to disk (0 on success); empty means fsync. Tests
    // put their own here to see what is flushed and to make a flush fail.
    std::function<int(int fd)> sync{};
};

struct PseudonymKey {
    std::string key;
    std::string origin;                // for the log: where it came from, never its value
    std::vector<std::string> warnings; // e.g. a key file that others may read
};

class PseudonymKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file that holds the generated key: "<database>-pseudonym.key".
std::filesystem::path generatedKeyPath(const std::filesystem::path& databasePath);

// Throws PseudonymKeyError when the chosen source is unusable (missing or
// unreadable file, empty or too short key, no way to create the generated file).
PseudonymKey loadPseudonymKey(const PseudonymKeySettings& settings);

} // namespace hf::server
