#pragma once
// The cross-promotion feed. At every launch it asks the promotion service for a
// list of other apps, keeps those that are not this game, and makes sure each
// one's picture is in the download cache, fetching the missing ones. Results go
// to the run state (fileQORB, filename, filedirectory) and the app-wide event
// "ExitQORBListener" (engine/AppEvents.h). No screen reads them.
//
// Errors: a failed request or download, and answers that are not a list of
// entries with url and img, end their branch with a console line.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Http.h"

namespace qorb::ExitQORB {

inline constexpr const char* kEventName = "ExitQORBListener";

// The address of the feed on a base address.
std::string feedUrl(const std::string& base);

// The package name by which the game finds itself in an entry's url: the
// Android package name, or "ABC" where the system has none.
std::string ownPackageName();

// The cache file name of a picture address. Every one of . : / , ? & = and
// every other byte outside letters, digits, - and _ becomes "+", and runs of
// "+" become one. An ordinary http(s) address keeps that name when it is at
// most 120 bytes; anything else (other bytes, longer names, names that look
// like the next form) is cut to 120 bytes and followed by "-" and 16 hex
// digits of the SHA-256 of the whole address. The result is always one plain
// file name, and two different hostile addresses never share it.
std::string pictureFileName(std::string_view img);

// Sends the feed request on the promoUrl setting; the rest happens in the
// listeners. Meant to be called once, at start-up.
void start();

// What one launch of the feed keeps (the context's one copy).
struct Feed {
    struct Chosen {
        std::string url;
        std::string imgFileName;
    };
    std::vector<Chosen> chosen;
    std::size_t entryCount = 0;

    void onFeed(const engine::HttpResponse& response);
    void onDownload(const engine::HttpDownloadResult& result);
};

Feed& feed();

} // namespace qorb::ExitQORB
