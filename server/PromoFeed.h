#pragma once
// Promotion entries per app id, read once at start from a JSON file:
//   { "zorbity": [ {"img": "...", "url": "...", "name": "..."}, ... ], ... }
// img and url are required non-empty strings, name an optional string; other
// fields are dropped. A feed without a file is empty for every app.
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hf::server {

struct PromoEntry {
    std::string img;
    std::string url;
    std::string name;
};

class PromoFeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PromoFeed {
public:
    PromoFeed() = default;

    // Throw PromoFeedError naming the first thing that is wrong.
    static PromoFeed fromJson(std::string_view text);
    static PromoFeed fromFile(const std::filesystem::path& file);

    // Entries in file order; empty for an app the file does not name.
    const std::vector<PromoEntry>& entriesFor(std::string_view appId) const;

    // JSON array of {"img","url","name"} for one app.
    std::string jsonFor(std::string_view appId) const;

private:
    std::map<std::string, std::vector<PromoEntry>, std::less<>> byApp_;
};

} // namespace hf::server
