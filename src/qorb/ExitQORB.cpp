/*
 * Fetches a list of apps and sees to it that their pictures are in the download cache. start sends
 * the request, onFeed walks the answer, recording cached pictures at once and requesting the
 * others, and onDownload records those as they land. The chosen list links the two listeners: a
 * finished download knows just its file name, and the list turns that back into the app's address.
 * Results gather in the run state, which start clears first.
 */
#include "qorb/ExitQORB.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "code/RunState.h"
#include "engine/AppEvents.h"
#include "engine/Context.h"
#include "engine/Digest.h"
#include "engine/Json.h"
#include "engine/Services.h"

namespace qorb::ExitQORB {

namespace {

// Bounds the readable part only. The longest result is 120 + 1 + 16 = 137 bytes, within the 255
// that common file systems allow for a name.
constexpr std::size_t kMaxNameBytes = 120;
constexpr std::size_t kHashDigits = 16;

// Plain ASCII ranges, so the outcome does not change with the locale.
bool isKept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Characters expected in an ordinary address. Other bytes outside the kept set, such as % or a
// space, also turn into "+" but force the hashed form.
bool isSeparator(unsigned char c) {
    return std::string_view(".:/,?&=+").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Ends like a name that carries a hash, so a plain address cannot pose as the
// hashed name of another one.
bool looksHashed(std::string_view name) {
    // Room for the dash and 16 digits is needed, or the positions below would fall before the
    // start of the name.
    if (name.size() < kHashDigits + 1) return false;
    const auto tail = name.substr(name.size() - kHashDigits);
    return name[name.size() - kHashDigits - 1] == '-' && std::all_of(tail.begin(), tail.end(), isHexDigit);
}

// A picture is taken as cached only when a regular file of that name can be
// opened: downloads land under their name whole or not at all.
bool isCached(const std::string& directory, const std::string& name) {
    // Without a download folder the path would be relative to the working directory, so nothing
    // counts as cached.
    if (directory.empty()) return false;
    const std::filesystem::path path = std::filesystem::path(directory) / name;
    // With an error code, a failed file check reads as not cached instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

// Null covers a missing key, a value that is not text and an empty text alike. The pointer leads
// into the entry, so it is good only while the parsed document lives.
const std::string* textField(const engine::Json& entry, std::string_view key) {
    const engine::Json* v = entry.find(key);
    if (!v || !v->isString() || v->asString().empty()) return nullptr;
    return &v->asString();
}

// std::endl flushes, so the lines show up at once even when output goes to a pipe.
void say(std::string_view line) { std::cout << line << std::endl; }

} // namespace

std::string feedUrl(const std::string& base) { return base + "/api/a.php?cid=003001"; }

// The fallback must not be empty: onFeed searches for this name in the address, and an empty text
// is found in every string, which would drop every entry.
std::string ownPackageName() {
    const std::string& name = engine::systemInfo().androidPackageName;
    return name.empty() ? "ABC" : name;
}

// Maps the address byte by byte, then decides whether the name can stand alone. A piece such as
// a.b/c.png becomes a+b+c+png, and "://" adds a single "+".
std::string pictureFileName(std::string_view img) {
    std::string name;
    bool foreign = false;
    for (unsigned char c : img) {
        if (isKept(c)) {
            name += static_cast<char>(c);
            continue;
        }
        foreign = foreign || !isSeparator(c);
        // Adds a "+" only if the name does not end in one already, which folds runs together.
        if (name.empty() || name.back() != '+') name += '+';
    }
    const bool ordinary = !foreign && (img.starts_with("http://") || img.starts_with("https://")) &&
                          name.size() <= kMaxNameBytes && !looksHashed(name);
    if (ordinary) return name;
    if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
    // The hash covers the full address, not the shortened name, so long addresses that agree in
    // their first 120 bytes still get different names.
    return name + "-" + engine::sha256Hex(img).substr(0, kHashDigits);
}

void Feed::onFeed(const engine::HttpResponse& response) {
    auto& state = code::run();
    // Only 2xx answers with no transport error go on to the parser.
    if (response.isError || response.status < 200 || response.status > 299) {
        say("NetWork error");
        return;
    }
    const auto doc = engine::Json::parse(response.body, engine::JsonLimits{});
    if (!doc || !doc->isArray()) {
        say("ExitQORB:   feed is not a list");
        return;
    }
    const auto& entries = doc->asArray();
    entryCount = entries.size();
    if (entryCount == 0) {
        say("nodata");
        return;
    }
    const std::string own = ownPackageName();
    const std::string directory = engine::http().downloadDirectory();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string* url = textField(entries[i], "url");
        const std::string* img = textField(entries[i], "img");
        if (!url || !img) {
            say("ExitQORB:   entry " + std::to_string(i + 1) + " has no url or img");
            continue;
        }
        if (url->find(own) != std::string::npos) continue; // this game itself
        std::string name = pictureFileName(*img);
        // Noted before the download is requested, because onDownload looks the address up here by
        // file name.
        chosen.push_back({*url, name});
        if (!isCached(directory, name)) {
            say("ExitQORB:   fileNoExist");
            // The callback asks feed() for the object when it runs and so holds no pointer to this
            // one.
            engine::http().download(*img, name, [](const engine::HttpDownloadResult& r) { feed().onDownload(r); });
            continue;
        }
        say("ExitQORB:   fileExist");
        // These two fields hold one picture, so a later cached entry replaces an earlier one;
        // fileQORB keeps the list.
        state.filename = name;
        state.filedirectory = directory;
        state.fileQORB.push_back({name, directory, *url});
        if (i + 1 == entryCount) engine::appEvents().dispatch(kEventName);
    }
}

void Feed::onDownload(const engine::HttpDownloadResult& result) {
    if (result.isError) {
        say("Network error - download failed");
        return;
    }
    say("Network" + result.fileName);
    // Entries that share a picture: the last one in feed order gives the link.
    std::string url;
    for (const auto& c : chosen)
        if (c.imgFileName == result.fileName) url = c.url;
    auto& files = code::run().fileQORB;
    files.push_back({result.fileName, result.directory, url});
    if (files.size() == entryCount) engine::appEvents().dispatch(kEventName);
}

// The object belongs to the current context, so one has to be in place before this is called.
Feed& feed() { return engine::context().local<Feed>(); }

void start() {
    // Cleared before the request goes out, so results left from earlier do not mix with the new
    // ones.
    code::run().fileQORB.clear();
    engine::http().get(feedUrl(engine::settings().promoUrl), [](const engine::HttpResponse& r) { feed().onFeed(r); });
}

} // namespace qorb::ExitQORB
