// The HTTP client over Emscripten's fetch. The browser runs the requests and
// calls back between frames, on the one thread there is; answers wait in a
// queue until poll() hands them to their listeners, as the desktop's do.
//
// What the browser decides for itself: redirects are followed as it follows
// them (maxRedirects is not applied), and there is no proxy setting; the
// connect timeout is part of the total one. Downloads land in memory first
// and are written whole, under a temporary name renamed over the final one.
#include "engine/web/WebHttp.h"
#include "engine/DurableFile.h"
#include "engine/HttpDownloads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <unordered_map>
#include <variant>

#include <emscripten/fetch.h>
#include <fcntl.h>
#include <unistd.h>

namespace engine::web {
namespace {

using Listener = std::variant<std::function<void(const HttpResponse&)>, std::function<void(const HttpDownloadResult&)>>;
using Result = std::variant<HttpResponse, HttpDownloadResult>;


class FetchHttpClient;

// What a running fetch's callbacks need; owned by the client, which outlives
// every callback (it closes its fetches on the way out).
struct Running {
    // The callback gets only userData, so this is its way back to the object whose completed() has
    // to run.
    FetchHttpClient* client = nullptr;
    // The key of this request in both running_ and listeners_.
    RequestId id = 0;
    std::string fileName; // empty for a GET
    bool isDownload = false;
    std::string body; // a POST's, kept until the fetch is done
    // Set by whichever comes first: onDone(), when the fetch calls back before emscripten_fetch
    // returns, or send() right after that call. cancel() and the destructor close the fetch
    // through it.
    emscripten_fetch_t* fetch = nullptr;
};

// An answer waiting for poll(). seq counts answers in the order they finished, which can differ
// from the order in which their ids were given out.
struct Finished {
    RequestId id = 0;
    std::uint64_t seq = 0;
    Result result;
};

// A request keeps its listener in listeners_ from the start until its answer is delivered or it is
// cancelled. Meanwhile it moves from running_, while the browser works on it, to done_, once
// completed() or a refused download has queued its result. Listeners are called from poll() alone,
// never from inside a fetch's callback.
class FetchHttpClient final : public HttpClient {
public:
    // A folder that cannot be made does not stop the client: the reason stays in directoryError_
    // and is the answer to later downloads, while GETs and POSTs work as usual.
    explicit FetchHttpClient(HttpOptions options) : options_(std::move(options)) {
        // Trailing slashes go, but a lone one stays: "saves//" becomes "saves" and "/" remains
        // "/".
        std::string dir = options_.downloadDirectory;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        directory_ = dir;
        if (dir.empty()) {
            directoryError_ = "no download folder";
        } else {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (ec) {
                directoryError_ = "cannot create " + dir + ": " + ec.message();
                std::cerr << "http: " << directoryError_ << std::endl;
            }
        }
    }

    ~FetchHttpClient() override {
        // Closing a fetch in flight calls its error callback at once; it finds
        // the request cancelled and does nothing.
        auto running = std::move(running_);
        // The map is emptied before the first close, so that completed() would find nothing to
        // finish. The local map keeps the Running objects alive meanwhile, because onDone() still
        // reads them through userData. A moved-from map has no promised contents, hence the
        // clear().
        running_.clear();
        for (auto& [id, r] : running) emscripten_fetch_close(r->fetch);
    }

    // The listener is not called before this returns, even if the fetch fails at once: the failure
    // is only queued, and the caller has the id by the time poll() delivers it.
    RequestId get(const std::string& url, std::function<void(const HttpResponse&)> listener) override {
        const RequestId id = nextId_++;
        listeners_.emplace(id, std::move(listener));
        send(id, url, {}, false);
        return id;
    }

    RequestId post(const std::string& url, std::string body,
                   std::function<void(const HttpResponse&)> listener) override {
        const RequestId id = nextId_++;
        listeners_.emplace(id, std::move(listener));
        // The last argument makes this a POST even when the body is empty.
        send(id, url, {}, false, std::move(body), true);
        return id;
    }

    RequestId download(const std::string& url, const std::string& fileName,
                       std::function<void(const HttpDownloadResult&)> listener) override {
        const RequestId id = nextId_++;
        listeners_.emplace(id, std::move(listener));
        // A bad file name or an unusable folder is answered like a failed request, queued under a
        // valid id without starting a fetch. The name is checked first, so its problem is the one
        // told when both apply.
        std::string problem = downloadNameProblem(fileName);
        if (problem.empty()) problem = directoryError_;
        if (!problem.empty()) {
            finish(id, downloadError(fileName, std::move(problem)));
            return id;
        }
        send(id, url, fileName, true);
        return id;
    }

    void cancel(RequestId id) override {
        // No listener means the id is unknown, already delivered or already cancelled, and there
        // is nothing left to undo. This also makes a listener that cancels its own request
        // harmless, since poll() has taken it out by then.
        if (listeners_.erase(id) == 0) return;
        if (auto d = std::find_if(done_.begin(), done_.end(), [&](const Finished& f) { return f.id == id; });
            d != done_.end()) {
            done_.erase(d);
        }
        if (auto it = running_.find(id); it != running_.end()) {
            // Out of the map before the close, which may call onDone() at once; r keeps the object
            // alive for that call and frees it, with a POST's body, afterwards.
            std::unique_ptr<Running> r = std::move(it->second);
            running_.erase(it);
            emscripten_fetch_close(r->fetch);
        }
    }

    void poll() override {
        // Only answers queued before this call are delivered. With 4 and 5 waiting, end is 6; if a
        // listener starts a download that is refused at once, that answer gets 6 and waits for the
        // next poll(), so listeners that keep asking cannot hold the loop here.
        const std::uint64_t end = nextSeq_;
        while (!done_.empty() && done_.front().seq < end) {
            // The answer and its listener are both moved out of the containers before the call,
            // because the listener may itself call get(), download() or cancel() and change them.
            Finished f = std::move(done_.front());
            done_.pop_front();
            auto it = listeners_.find(f.id);
            if (it == listeners_.end()) continue;
            Listener listener = std::move(it->second);
            listeners_.erase(it);
            if (auto* r = std::get_if<HttpResponse>(&f.result)) {
                // Alternative 0 of Listener goes with an HttpResponse and 1 with an
                // HttpDownloadResult. An empty function is passed over, as calling it would throw.
                if (auto* l = std::get_if<0>(&listener); l && *l) (*l)(*r);
            } else if (auto* d = std::get_if<HttpDownloadResult>(&f.result)) {
                if (auto* l = std::get_if<1>(&listener); l && *l) (*l)(*d);
            }
        }
    }

    // Already true while poll() runs the last listener, since that answer has left done_ by then.
    bool idle() const override { return running_.empty() && done_.empty(); }
    std::size_t readyCount() const override { return done_.size(); }
    const std::string& downloadDirectory() const override { return directory_; }

    // From the fetch's callbacks.
    void completed(emscripten_fetch_t* fetch) {
        auto* r = static_cast<Running*>(fetch->userData);
        auto it = running_.find(r->id);
        if (it == running_.end() || it->second.get() != r) return; // cancelled: closed by cancel()
        // Keeps the Running, and the body a POST's fetch points to, alive until the fetch has been
        // closed.
        std::unique_ptr<Running> owned = std::move(it->second);
        running_.erase(it);
        // Must come before the close, which frees the data, headers and status text that the
        // result is copied from.
        Result result = resultOf(*owned, fetch);
        emscripten_fetch_close(fetch);
        finish(owned->id, std::move(result));
    }

private:
    void send(RequestId id, const std::string& url, const std::string& fileName, bool isDownload, std::string body = {},
              bool isPost = false) {
        // Names and values alternate, and a null pointer ends the list.
        static const char* const kPostHeaders[] = {"Content-Type", "application/octet-stream", nullptr};
        auto r = std::make_unique<Running>();
        r->client = this;
        r->id = id;
        r->fileName = fileName;
        r->isDownload = isDownload;
        r->body = std::move(body);
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, isPost ? "POST" : "GET");
        if (isPost) {
            attr.requestHeaders = kPostHeaders;
            // The fetch gets a pointer, not a copy. It stays good because the body lives in the
            // heap-allocated Running, which does not move when its unique_ptr goes into running_.
            attr.requestData = r->body.data();
            attr.requestDataSize = r->body.size();
        }
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        // The bare count is passed on, so totalTimeout has to be in milliseconds.
        attr.timeoutMSecs = static_cast<unsigned long>(options_.totalTimeout.count());
        attr.userData = r.get();
        // One handler serves both, since Emscripten reports a 404 through onerror although the
        // server did answer; resultOf() tells the cases apart by status.
        attr.onsuccess = &onDone;
        attr.onerror = &onDone;
        Running* raw = r.get();
        running_.emplace(id, std::move(r));
        // The fetch may fail at once and call back before it returns.
        emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
        // If the fetch has finished inside the call, raw is already freed. It is touched only
        // while running_ still holds that very object.
        if (auto it = running_.find(id); it != running_.end() && it->second.get() == raw) raw->fetch = fetch;
    }

    static void onDone(emscripten_fetch_t* fetch) {
        auto* r = static_cast<Running*>(fetch->userData);
        if (r->fetch == nullptr) r->fetch = fetch;
        // status (unsigned short)-1 is a fetch closed in flight: cancelled here.
        if (fetch->status == 0xFFFF) return;
        r->client->completed(fetch);
    }

    // Leaves status at its default; resultOf() fills it in when there was an exchange with the
    // server.
    HttpDownloadResult downloadError(const std::string& fileName, std::string message) const {
        HttpDownloadResult d;
        d.isError = true;
        d.fileName = fileName;
        d.directory = directory_;
        d.errorMessage = std::move(message);
        return d;
    }

    // "Name: value\r\n" lines, as the browser hands them over.
    static std::vector<std::pair<std::string, std::string>> headersOf(emscripten_fetch_t* fetch) {
        std::vector<std::pair<std::string, std::string>> out;
        const std::size_t length = emscripten_fetch_get_response_headers_length(fetch);
        // One byte more than the reported length, for the terminating NUL the call writes; the
        // resize below takes it off again.
        std::string raw(length + 1, '\0');
        emscripten_fetch_get_response_headers(fetch, raw.data(), raw.size());
        raw.resize(length);
        std::string_view rest(raw);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const auto colon = line.find(':');
            // Lines without a colon, blank ones included, are skipped. The first colon splits the
            // line, so "X-Time: 10:30" gives "X-Time" and "10:30".
            if (colon == std::string_view::npos) continue;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            out.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return out;
    }

    Result resultOf(const Running& r, emscripten_fetch_t* fetch) {
        const int status = fetch->status;
        std::string error;
        // Status 0 means that no HTTP answer came. Any other status is a proper answer for a GET
        // or POST, so a 404 reaches the listener with isError unset, while a download needs 200 to
        // 299.
        if (status == 0) {
            error = fetch->statusText[0] ? fetch->statusText : "no answer";
        } else if (fetch->numBytes > options_.maxBodyBytes) {
            error = "answer larger than " + std::to_string(options_.maxBodyBytes) + " bytes";
        }
        if (!r.isDownload) {
            HttpResponse out;
            if (!error.empty()) {
                out.isError = true;
                out.errorMessage = std::move(error);
            } else {
                out.status = status;
                out.body.assign(fetch->data, static_cast<std::size_t>(fetch->numBytes));
                out.headers = headersOf(fetch);
            }
            return out;
        }
        if (error.empty()) {
            if (status < 200 || status > 299) error = "HTTP status " + std::to_string(status);
            else error = writeFile(r.fileName, fetch->data, static_cast<std::size_t>(fetch->numBytes));
        }
        if (!error.empty()) {
            HttpDownloadResult d = downloadError(r.fileName, std::move(error));
            // Kept beside the error to tell failures apart: 0 when nothing answered, 404 for a
            // refusal, 200 when the answer came but was too large or could not be written.
            d.status = status;
            return d;
        }
        HttpDownloadResult d;
        d.status = status;
        d.fileName = r.fileName;
        d.directory = directory_;
        return d;
    }

    // The file whole under its name, or not at all; "" on success.
    std::string writeFile(const std::string& fileName, const char* data, std::size_t n) const {
        // The last argument starts the temporary name: for "a.png" it is ".a.png.part-".
        PendingFile file(directory_, fileName, "." + fileName + ".part-");
        if (!file.isOpen()) return "cannot create a file in " + directory_ + ": " + std::strerror(file.error());
        file.write(data, n);
        // Only Outcome::failed is reported; any other outcome counts as success.
        if (file.commit() == PendingFile::Outcome::failed)
            return "cannot write " + file.finalPath() + ": " + std::strerror(file.error());
        return {};
    }

    // The one place that adds to done_, so seq rises from front to back, which the loop in poll()
    // relies on to stop at the first newer answer.
    void finish(RequestId id, Result result) { done_.push_back({id, nextSeq_++, std::move(result)}); }

    HttpOptions options_;
    std::string directory_;
    std::string directoryError_;
    // Starts at 1, so the 0 that Running and Finished begin with is not a request's id.
    RequestId nextId_ = 1;
    std::unordered_map<RequestId, Listener> listeners_;
    std::unordered_map<RequestId, std::unique_ptr<Running>> running_;
    std::deque<Finished> done_;
    std::uint64_t nextSeq_ = 0;
};

} // namespace

std::unique_ptr<HttpClient> makeHttpClient(const HttpOptions& options) {
    return std::make_unique<FetchHttpClient>(options);
}

} // namespace engine::web
