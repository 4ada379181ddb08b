/*
 * Turns a JSON promotion feed into entries grouped by app id and hands them back as a list or as
 * JSON text. fromFile reads a bounded amount and passes it to fromJson, which checks as it builds
 * and throws at the first fault, so a caller gets either a complete feed or none. jsonFor goes
 * through entriesFor, so an app without entries yields an empty array rather than an error.
 */
#include "server/PromoFeed.h"

#include "server/Validation.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace hf::server {

namespace {

constexpr std::size_t kMaxFieldLength = 2048;
constexpr std::size_t kMaxFileSize = 1 << 20;

// where is the prefix of the error text, e.g. "promotion feed: zorbity entry 2", so a message
// points at the entry as well as the field.
std::string requiredText(const nlohmann::json& entry, const char* field, const std::string& where) {
    auto it = entry.find(field);
    if (it == entry.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        throw PromoFeedError(where + ": \"" + field + "\" must be a non-empty string");
    }
    const auto& text = it->get_ref<const std::string&>();
    if (text.size() > kMaxFieldLength) {
        throw PromoFeedError(where + ": \"" + field + "\" is longer than 2048 characters");
    }
    return text;
}

} // namespace

PromoFeed PromoFeed::fromJson(std::string_view text) {
    // With exceptions turned off by the last argument, bad input comes back as a discarded value
    // and can be reported as PromoFeedError like the other faults.
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        throw PromoFeedError("promotion feed is not valid JSON");
    }
    if (!root.is_object()) {
        throw PromoFeedError("promotion feed must be an object keyed by app id");
    }
    PromoFeed feed;
    for (const auto& [appId, list] : root.items()) {
        if (!isValidId(appId)) {
            throw PromoFeedError("promotion feed: bad app id key");
        }
        if (!list.is_array()) {
            throw PromoFeedError("promotion feed: entries of " + appId + " must be an array");
        }
        auto& entries = feed.byApp_[appId];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& item = list[i];
            const std::string where = "promotion feed: " + appId + " entry " + std::to_string(i + 1);
            if (!item.is_object()) {
                throw PromoFeedError(where + " must be an object");
            }
            PromoEntry entry;
            entry.img = requiredText(item, "img", where);
            entry.url = requiredText(item, "url", where);
            if (auto name = item.find("name"); name != item.end()) {
                if (!name->is_string() || name->get_ref<const std::string&>().size() > kMaxFieldLength) {
                    throw PromoFeedError(where + ": \"name\" must be a string of at most 2048 characters");
                }
                entry.name = name->get<std::string>();
            }
            entries.push_back(std::move(entry));
        }
    }
    return feed;
}

PromoFeed PromoFeed::fromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw PromoFeedError("cannot read promotion feed " + file.string());
    }
    std::string text;
    // One byte beyond the limit is asked for: a file of 1,048,576 bytes passes, while a larger one
    // fills all 1,048,577 and is refused without being read whole.
    text.resize(kMaxFileSize + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileSize) {
        throw PromoFeedError("promotion feed " + file.string() + " is larger than 1 MiB");
    }
    return fromJson(text);
}

const std::vector<PromoEntry>& PromoFeed::entriesFor(std::string_view appId) const {
    // Static, because the function returns a reference and the empty list must outlive the call.
    static const std::vector<PromoEntry> none;
    auto it = byApp_.find(appId);
    return it == byApp_.end() ? none : it->second;
}

std::string PromoFeed::jsonFor(std::string_view appId) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entriesFor(appId)) {
        list.push_back({{"img", entry.img}, {"url", entry.url}, {"name", entry.name}});
    }
    return list.dump();
}

} // namespace hf::server
