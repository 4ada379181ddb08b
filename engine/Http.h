#pragma once
// HTTP GET requests and downloads that run in the background. Answers are
// handed to their listeners only inside poll(), on the game's thread, one at a
// time in the order the requests finished.
//
// Errors reach the listener, never the caller: isError with a one-line
// errorMessage for a transport failure (and, for downloads, a status outside
// 200-299). Nothing throws.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

using RequestId = std::uint64_t; // 0 is never a request

struct HttpResponse {
    bool isError = false; // transport failure: no HTTP answer (status 0)
    int status = 0;       // HTTP status of the answer, whatever it is
    std::string body;
    std::string errorMessage; // set when isError
    // The answer's header fields (of the last answer, after redirects), as sent.
    std::vector<std::pair<std::string, std::string>> headers{};

    // The value of the first field of that name (in any letter case); null when absent.
    const std::string* header(std::string_view name) const {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        for (const auto& [key, value] : headers) {
            if (key.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; same && i < key.size(); ++i) same = lower(key[i]) == lower(name[i]);
            if (same) return &value;
        }
        return nullptr;
    }
};

struct HttpDownloadResult {
    bool isError = false; // transport failure, or a status outside 200-299
    int status = 0;
    std::string fileName;     // as given to download()
    std::string directory;    // the download folder, without a trailing '/'
    std::string errorMessage; // set when isError
};

struct HttpOptions {
    // Folder that downloads land in; created when missing.
    std::string downloadDirectory;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{15000};
    // A larger answer (body or downloaded file) is an error.
    std::size_t maxBodyBytes = 4u << 20;
    // Redirects followed, to http and https only.
    int maxRedirects = 3;
    // Absent: the environment's proxy settings. Empty: never a proxy.
    std::optional<std::string> proxy{};
    // Sends nothing until start(): requests wait, in order, and are neither
    // lost nor failed. The window starts its client once the first frame is
    // out, so that the HTTP library's loading does not delay that frame.
    bool waitForStart = false;
};

// Made by the backend (engine/Backend.h) with its options.
class HttpClient {
public:
    HttpClient() = default;
    // Stops the worker; no listener runs after this.
    virtual ~HttpClient() = default;

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a GET of url (http or https). An HTTP error status is an answer,
    // not a transport error.
    virtual RequestId get(const std::string& url, std::function<void(const HttpResponse&)> listener) = 0;

    // Starts a POST of body (application/octet-stream) to url, answered as a GET is.
    virtual RequestId post(const std::string& url, std::string body,
                           std::function<void(const HttpResponse&)> listener) = 0;

    // Starts a GET of url into downloadDirectory/fileName. The file appears
    // whole under its name or not at all; an earlier file of that name is
    // replaced only by a complete download. fileName must be a plain name (no
    // '/', no "..", not starting with '.'), otherwise the result is an error.
    virtual RequestId download(const std::string& url, const std::string& fileName,
                               std::function<void(const HttpDownloadResult&)> listener) = 0;

    // The request's listener will never be called. Unknown or finished ids are
    // ignored.
    virtual void cancel(RequestId id) = 0;

    // Starts sending what waits (HttpOptions::waitForStart); a started client
    // ignores it.
    virtual void start() {}

    // Delivers the answers that had finished when poll() was called. Listeners
    // may start and cancel requests; answers that finish meanwhile wait for the
    // next poll(). Not to be called from inside a listener.
    virtual void poll() = 0;

    // Nothing queued, running, or waiting for poll().
    virtual bool idle() const = 0;
    // Answers waiting for poll().
    virtual std::size_t readyCount() const = 0;

    virtual const std::string& downloadDirectory() const = 0;
};

} // namespace engine
