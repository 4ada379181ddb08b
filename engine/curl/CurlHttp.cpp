// The HTTP client over libcurl's multi interface on one worker thread.
//
// The game thread owns the listeners; the worker never touches them. Both
// threads share, under one mutex, the queue of requests not yet started, the
// ids the worker is running, the ids to abort and the finished answers.
// cancel() removes a request from whichever of these holds it, so its answer
// can never reach poll(). The worker sleeps in curl_multi_poll and is woken
// with curl_multi_wakeup when work arrives.
//
// A client made with waitForStart has no worker until start(): its requests
// queue up meanwhile. The worker opens libcurl (through holdfast-curl.so,
// CurlFunctions.h) when it begins; where that fails, it answers every request
// with the reason, and the game goes on without the network.
#include "engine/curl/CurlHttp.h"
#include "engine/DurableFile.h"
#include "engine/HttpDownloads.h"
#include "engine/ProgramModule.h"

#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <variant>
#include <condition_variable>

#include "engine/curl/CurlFunctions.h"

#include <fcntl.h>
#include <unistd.h>

namespace engine {
namespace {

using Result = std::variant<HttpResponse, HttpDownloadResult>;
using Listener = std::variant<std::function<void(const HttpResponse&)>, std::function<void(const HttpDownloadResult&)>>;

// Each request becomes a Job that moves through shared containers: it waits in pending, its id
// sits in running while the worker keeps a Transfer in active, and its answer waits in done until
// poll() hands it to the listener. An id changes container within one hold of the mutex, so
// cancel() finds it in exactly one place. Transfers are driven with the mutex released. One that
// ends must clear its id from both running and aborting, or idle() would stay false.
struct Job {
    RequestId id = 0;
    std::string url;
    std::string fileName; // empty for a GET
    bool isDownload = false;
    bool isPost = false;
    std::string body; // what a POST sends
};

struct Finished {
    RequestId id = 0;
    // Taken from nextSeq in the same lock that appends to done, so the queue is in rising order;
    // poll() relies on that to know where to stop.
    std::uint64_t seq = 0;
    Result result;
};

using curl::CurlFunctions;

// libcurl through the module at path, initialised once per process; null,
// with the reason in why, where it cannot be loaded. Never unloaded: libcurl's
// TLS libraries do not take being unloaded well.
const CurlFunctions* openCurl(const std::string& path, std::string& why) {
    const CurlFunctions* fn = openProgramModule<CurlFunctions>(path, "hf_curl_functions", "libcurl", why);
    if (!fn) {
        return nullptr;
    }
    // Each client's worker comes through here, but global_init must run once for the whole
    // process. Its code is kept, so after a failure later clients get the same refusal instead of
    // a second attempt.
    static std::once_flag once;
    static CURLcode initialised = CURLE_OK;
    std::call_once(once, [fn] { initialised = fn->global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK) {
        why = std::string("cannot start libcurl: ") + fn->easy_strerror(initialised);
        return nullptr;
    }
    return fn;
}


// One running transfer, owned by the worker.
struct Transfer {
    const CurlFunctions* fn = nullptr;
    Job job;
    CURL* easy = nullptr;
    std::string body;
    std::size_t received = 0;
    std::size_t limit = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    int writeErrno = 0;
    std::unique_ptr<PendingFile> file; // downloads only
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;

    // The handle goes first: curl keeps uncopied pointers to the header list, to errorBuffer and
    // to the POST body in job, so these must outlive it. A handle added to multi has to be removed
    // from it before its Transfer is destroyed.
    ~Transfer() {
        if (easy) fn->easy_cleanup(easy);
        if (headers) fn->slist_free_all(headers);
    }
};

// Curl calls this on the worker for each block of the body. A return other than n ends the
// transfer with curl's general write error, so the flags set here tell resultOf() the real cause.
size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The subtraction cannot wrap, because received never passes limit. With a limit of 100 and 90
    // received, a block of 10 is taken and one of 11 stops the transfer.
    if (n > t->limit - t->received) {
        t->tooLarge = true;
        return 0; // aborts the transfer
    }
    t->received += n;
    if (t->file) {
        if (!t->file->write(data, n)) {
            t->writeFailed = true;
            t->writeErrno = t->file->error();
            return 0;
        }
    } else {
        t->body.append(data, n);
    }
    return n;
}

} // namespace

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient(HttpOptions options, std::string modulePath);
    ~CurlHttpClient() override;
    RequestId get(const std::string& url, std::function<void(const HttpResponse&)> listener) override;
    RequestId post(const std::string& url, std::string body,
                   std::function<void(const HttpResponse&)> listener) override;
    RequestId download(const std::string& url, const std::string& fileName,
                       std::function<void(const HttpDownloadResult&)> listener) override;
    void cancel(RequestId id) override;
    void start() override;
    void poll() override;
    bool idle() const override;
    std::size_t readyCount() const override;
    const std::string& downloadDirectory() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct CurlHttpClient::Impl {
    // The constructor fills these before the worker exists and they are only read afterwards, so
    // neither thread needs the mutex for them.
    HttpOptions options;
    std::string modulePath;
    std::string directory; // download folder, no trailing '/'
    std::string directoryError;

    // Game thread only.
    RequestId nextId = 1;
    std::unordered_map<RequestId, Listener> listeners;

    // Shared with the worker.
    mutable std::mutex mutex;
    std::deque<Job> pending;
    std::set<RequestId> running;
    // Always a subset of running: cancel() marks only running ids, and whatever removes an id
    // there removes it here too.
    std::set<RequestId> aborting;
    std::deque<Finished> done;
    std::uint64_t nextSeq = 0;
    bool stopping = false;

    // Made by the worker once libcurl is loaded, under mutex; null before and
    // where it cannot be. Kept to the client's end.
    const CurlFunctions* fn = nullptr;
    CURLM* multi = nullptr;
    std::string unavailable;            // why there is no libcurl, once the worker knows
    std::condition_variable noCurlWork; // wakes a worker that has no libcurl
    std::thread worker;
    bool started = false; // game thread only

    // Worker only.
    std::map<CURL*, std::unique_ptr<Transfer>> active;

    // For a request refused before it reaches the worker. The answer still goes through done, so
    // the listener runs in poll() and not inside the call that made the request.
    void finishEarly(RequestId id, Result result) {
        std::lock_guard lock(mutex);
        done.push_back({id, nextSeq++, std::move(result)});
    }

    // Wakes the worker, whichever way it sleeps; one not yet started needs none.
    void wake() {
        // The worker publishes fn and multi under this mutex. A call before that notifies nobody,
        // which loses nothing, since the worker looks at pending before it first sleeps.
        std::lock_guard lock(mutex);
        if (multi) fn->multi_wakeup(multi);
        else noCurlWork.notify_all();
    }

    void run();
    void answerWithout();
    void start(Job job);
    void complete(CURL* easy, CURLcode code);
    Result resultOf(Transfer& t, CURLcode code);
};

// Sets up one transfer and adds it to multi; run() has already put the id in running. On a failure
// the Transfer never enters active and is destroyed on return, with any temporary file it opened.
void CurlHttpClient::Impl::start(Job job) {
    auto t = std::make_unique<Transfer>();
    t->job = std::move(job);
    t->limit = options.maxBodyBytes;
    t->fn = fn;
    t->easy = fn->easy_init();
    // Queues an error in the form the listener expects and clears the id, as complete() would. If
    // the request was cancelled meanwhile, the erase from aborting succeeds and the answer is
    // dropped.
    auto fail = [&](std::string message) {
        Result r;
        if (t->job.isDownload) {
            HttpDownloadResult d;
            d.isError = true;
            d.fileName = t->job.fileName;
            d.directory = directory;
            d.errorMessage = std::move(message);
            r = std::move(d);
        } else {
            HttpResponse g;
            g.isError = true;
            g.errorMessage = std::move(message);
            r = std::move(g);
        }
        std::lock_guard lock(mutex);
        running.erase(t->job.id);
        if (!aborting.erase(t->job.id)) done.push_back({t->job.id, nextSeq++, std::move(r)});
    };
    if (!t->easy) return fail("cannot start a transfer");

    if (t->job.isDownload) {
        // For "bear.png" the temporary's prefix is ".bear.png.part-", so an unfinished download
        // never carries the final name.
        t->file = std::make_unique<PendingFile>(directory, t->job.fileName, "." + t->job.fileName + ".part-");
        if (!t->file->isOpen())
            return fail(std::string("cannot create a file in ") + directory + ": " + std::strerror(t->file->error()));
    }

    CURL* e = t->easy;
    fn->easy_setopt(e, CURLOPT_URL, t->job.url.c_str());
    fn->easy_setopt(e, CURLOPT_PRIVATE, t.get());
    fn->easy_setopt(e, CURLOPT_WRITEFUNCTION, &onData);
    fn->easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    fn->easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    // Keeps curl from using signals for its timeouts, which does not work with several threads.
    fn->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    fn->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    fn->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With maxRedirects at 0 the redirect itself is the answer: a GET receives the 3xx status,
    // while a download fails on it in resultOf().
    fn->easy_setopt(e, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    fn->easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    fn->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    fn->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    // Stops the transfer early when the server announces a larger size; an answer of unannounced
    // length is caught by the count in onData().
    fn->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    if (options.proxy) fn->easy_setopt(e, CURLOPT_PROXY, options.proxy->c_str());
    // The local service is never reached through a proxy, whatever the environment says.
    if (!std::getenv("no_proxy") && !std::getenv("NO_PROXY"))
        fn->easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");

    if (t->job.isPost) {
        t->headers = fn->slist_append(nullptr, "Content-Type: application/octet-stream");
        fn->easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        // Curl does not copy the body, which is why it stays in t->job. The explicit size lets it
        // hold zero bytes; otherwise curl would measure it as a C string.
        fn->easy_setopt(e, CURLOPT_POSTFIELDS, t->job.body.data());
        fn->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->job.body.size()));
    }

    if (fn->multi_add_handle(multi, e) != CURLM_OK) return fail("cannot start a transfer");
    active.emplace(e, std::move(t));
}

Result CurlHttpClient::Impl::resultOf(Transfer& t, CURLcode code) {
    long status = 0;
    fn->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    std::string error;
    // The flags are tested before code, since a refusal in onData() comes back only as curl's
    // general write error.
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        error = "answer larger than " + std::to_string(options.maxBodyBytes) + " bytes";
    } else if (t.writeFailed) {
        error = "cannot write " + t.file->finalPath() + ": " + std::strerror(t.writeErrno);
    } else if (code != CURLE_OK) {
        error = t.errorBuffer[0] ? t.errorBuffer : fn->easy_strerror(code);
    }

    // A GET or POST fails only when no complete answer came: a 404 is passed on with its status
    // and body, not as an error.
    if (!t.job.isDownload) {
        HttpResponse r;
        if (!error.empty()) {
            r.isError = true;
            r.errorMessage = std::move(error);
        } else {
            r.status = static_cast<int>(status);
            r.body = std::move(t.body);
            // Of the last answer after redirects; curl bounds their size.
            for (curl_header* h = nullptr; (h = fn->easy_nextheader(t.easy, CURLH_HEADER, -1, h)) != nullptr;) {
                r.headers.emplace_back(h->name, h->value);
            }
        }
        return r;
    }

    HttpDownloadResult r;
    r.fileName = t.job.fileName;
    r.directory = directory;
    if (error.empty()) {
        r.status = static_cast<int>(status);
        // A download also fails on a status outside 200 to 299. The page of a 404 is then never
        // committed under the file's name, though r.status still says 404.
        if (status < 200 || status > 299) {
            error = "HTTP status " + std::to_string(status);
        } else {
            // A picture whose folder flush failed is still whole under its name.
            if (t.file->commit() == PendingFile::Outcome::failed)
                error = "cannot write " + t.file->finalPath() + ": " + std::strerror(t.file->error());
        }
    }
    if (!error.empty()) {
        r.isError = true;
        r.errorMessage = std::move(error);
    }
    return r;
}

void CurlHttpClient::Impl::complete(CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    // Out of active but still alive: the handle is needed below for multi_remove_handle() and for
    // what resultOf() asks of it.
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    fn->multi_remove_handle(multi, easy);
    const RequestId id = t->job.id;
    // Cancelled while its answer arrived: no answer, and no file either (its
    // temporary is removed with the transfer instead of renamed into place).
    bool aborted = false;
    {
        std::lock_guard lock(mutex);
        aborted = aborting.count(id) != 0;
    }
    Result r = aborted ? Result{} : resultOf(*t, code);
    t.reset(); // closes and removes what is left of a failed download
    std::lock_guard lock(mutex);
    running.erase(id);
    // Looked up a second time, for a cancel() that came while resultOf() ran without the mutex.
    if (!aborting.erase(id)) done.push_back({id, nextSeq++, std::move(r)});
}

// The worker's loop when there is no libcurl. Jobs go from pending to done in one hold of the
// mutex, so their ids never enter running, and the wait tests its condition first, so requests
// queued earlier are answered without a notify.
void CurlHttpClient::Impl::answerWithout() {
    std::unique_lock lock(mutex);
    for (;;) {
        noCurlWork.wait(lock, [&] { return stopping || !pending.empty(); });
        if (stopping) return;
        for (const Job& j : pending) {
            Result r;
            if (j.isDownload) {
                HttpDownloadResult d;
                d.isError = true;
                d.fileName = j.fileName;
                d.directory = directory;
                d.errorMessage = unavailable;
                r = std::move(d);
            } else {
                HttpResponse g;
                g.isError = true;
                g.errorMessage = unavailable;
                r = std::move(g);
            }
            done.push_back({j.id, nextSeq++, std::move(r)});
        }
        pending.clear();
    }
}

// The worker's body. Each pass takes the new jobs, drops cancelled transfers, starts the new ones,
// lets curl work, collects what finished and sleeps for at most a second. A wakeup sent while it
// is busy makes the next sleep return at once, so none is lost.
void CurlHttpClient::Impl::run() {
    std::string why;
    const CurlFunctions* loaded = openCurl(modulePath, why);
    CURLM* made = loaded ? loaded->multi_init() : nullptr;
    if (loaded && !made) why = "cannot start libcurl";
    {
        std::lock_guard lock(mutex);
        fn = loaded;
        multi = made;
        unavailable = why;
    }
    if (!made) {
        std::cerr << "http: " << why << "; requests fail" << std::endl;
        return answerWithout();
    }
    for (;;) {
        std::deque<Job> jobs;
        std::set<RequestId> toAbort;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            jobs.swap(pending);
            // Done in the same hold of the mutex that takes the jobs; in a gap between the two,
            // cancel() would find the id nowhere and could not stop the transfer.
            for (const auto& j : jobs) running.insert(j.id);
            toAbort = aborting;
        }
        if (!toAbort.empty()) {
            for (auto it = active.begin(); it != active.end();) {
                const RequestId id = it->second->job.id;
                if (toAbort.count(id)) {
                    // The handle leaves multi before erase() destroys the Transfer. No answer is
                    // queued, as cancel() has already removed the listener.
                    fn->multi_remove_handle(multi, it->first);
                    it = active.erase(it);
                    std::lock_guard lock(mutex);
                    running.erase(id);
                    aborting.erase(id);
                } else {
                    ++it;
                }
            }
        }
        for (auto& j : jobs) start(std::move(j));

        int stillRunning = 0;
        fn->multi_perform(multi, &stillRunning);
        int left = 0;
        while (CURLMsg* msg = fn->multi_info_read(multi, &left)) {
            // Handle and result are passed by value, because msg is no longer valid once
            // complete() removes the handle from multi.
            if (msg->msg == CURLMSG_DONE) complete(msg->easy_handle, msg->data.result);
        }
        // Woken early by curl_multi_wakeup when there is new work.
        fn->multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // When the client ends, unfinished transfers are dropped without an answer.
    for (auto& [easy, t] : active) fn->multi_remove_handle(multi, easy);
    active.clear();
}

CurlHttpClient::CurlHttpClient(HttpOptions options, std::string modulePath) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->modulePath = std::move(modulePath);
    std::string dir = impl_->options.downloadDirectory;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    impl_->directory = dir;
    if (dir.empty()) {
        impl_->directoryError = "no download folder";
    } else {
        // A failure is kept in directoryError and fails downloads alone; get() and post() work
        // without the folder. A folder that already exists is no error.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            impl_->directoryError = "cannot create " + dir + ": " + ec.message();
            std::cerr << "http: " << impl_->directoryError << std::endl;
        }
    }
    if (!impl_->options.waitForStart) start();
}

CurlHttpClient::~CurlHttpClient() {
    if (!impl_->started) return; // nothing was sent; the queue goes with the client
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    // stopping is set first so that the woken worker sees it. Once join() returns, the worker has
    // released its transfers and nothing else uses multi, so it can be cleaned up without the
    // mutex.
    impl_->wake();
    impl_->worker.join();
    if (impl_->multi) impl_->fn->multi_cleanup(impl_->multi);
}

void CurlHttpClient::start() {
    // A second start must not reach the assignment below: replacing a thread that is still
    // joinable ends the program.
    if (impl_->started) return;
    impl_->started = true;
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

RequestId CurlHttpClient::get(const std::string& url, std::function<void(const HttpResponse&)> listener) {
    const RequestId id = impl_->nextId++;
    impl_->listeners.emplace(id, std::move(listener));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->pending.push_back({id, url, {}, false, false, {}});
    }
    impl_->wake();
    return id;
}

RequestId CurlHttpClient::post(const std::string& url, std::string body,
                               std::function<void(const HttpResponse&)> listener) {
    const RequestId id = impl_->nextId++;
    impl_->listeners.emplace(id, std::move(listener));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->pending.push_back({id, url, {}, false, true, std::move(body)});
    }
    impl_->wake();
    return id;
}

RequestId CurlHttpClient::download(const std::string& url, const std::string& fileName,
                                   std::function<void(const HttpDownloadResult&)> listener) {
    const RequestId id = impl_->nextId++;
    impl_->listeners.emplace(id, std::move(listener));
    std::string problem = downloadNameProblem(fileName);
    // A bad name is reported ahead of a missing folder. Either way the caller gets a usable id,
    // and the error reaches the listener at the next poll(), even before start().
    if (problem.empty()) problem = impl_->directoryError;
    if (!problem.empty()) {
        HttpDownloadResult r;
        r.isError = true;
        r.fileName = fileName;
        r.directory = impl_->directory;
        r.errorMessage = std::move(problem);
        impl_->finishEarly(id, std::move(r));
        return id;
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->pending.push_back({id, url, fileName, true, false, {}});
    }
    impl_->wake();
    return id;
}

void CurlHttpClient::cancel(RequestId id) {
    // An id that is unknown, already answered or already cancelled has no listener and ends here.
    if (impl_->listeners.erase(id) == 0) return;
    bool wake = false;
    {
        std::lock_guard lock(impl_->mutex);
        auto& pending = impl_->pending;
        auto& done = impl_->done;
        if (auto it = std::find_if(pending.begin(), pending.end(), [&](const Job& j) { return j.id == id; });
            it != pending.end()) {
            pending.erase(it);
        } else if (auto d = std::find_if(done.begin(), done.end(), [&](const Finished& f) { return f.id == id; });
                   d != done.end()) {
            done.erase(d);
        } else if (impl_->running.count(id)) {
            // The transfer belongs to the worker, so it is only marked. The id stays in running,
            // and idle() stays false, until the worker drops it.
            impl_->aborting.insert(id);
            wake = true;
        }
    }
    if (wake) impl_->wake();
}

void CurlHttpClient::poll() {
    std::uint64_t end;
    {
        std::lock_guard lock(impl_->mutex);
        // Answers queued from here on wait for the next poll(). With nextSeq at 5, a listener that
        // asks for a refused download queues number 5, which this call leaves alone; listeners
        // that keep asking cannot hold it forever.
        end = impl_->nextSeq;
    }
    for (;;) {
        Finished f;
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->done.empty() || impl_->done.front().seq >= end) return;
            f = std::move(impl_->done.front());
            impl_->done.pop_front();
        }
        auto it = impl_->listeners.find(f.id);
        if (it == impl_->listeners.end()) continue;
        // Removed from the map before the call, which is made without the mutex: the listener may
        // add requests, which can rehash the map, or cancel its own id, which then does nothing.
        Listener listener = std::move(it->second);
        impl_->listeners.erase(it);
        if (auto* r = std::get_if<HttpResponse>(&f.result)) {
            if (auto* l = std::get_if<0>(&listener); l && *l) (*l)(*r);
        } else if (auto* d = std::get_if<HttpDownloadResult>(&f.result)) {
            if (auto* l = std::get_if<1>(&listener); l && *l) (*l)(*d);
        }
    }
}

bool CurlHttpClient::idle() const {
    std::lock_guard lock(impl_->mutex);
    // Answers not yet taken by poll() count as work, so true means nothing is left to deliver.
    return impl_->pending.empty() && impl_->running.empty() && impl_->done.empty();
}

std::size_t CurlHttpClient::readyCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->done.size();
}

const std::string& CurlHttpClient::downloadDirectory() const { return impl_->directory; }

std::string curl::defaultModulePath() {
    static const std::string path = programModulePath(HF_CURL_MODULE_NAME, HF_CURL_MODULE_FROM_PROGRAM);
    return path;
}

std::unique_ptr<HttpClient> curl::makeHttpClient(const HttpOptions& options) {
    return makeHttpClient(options, defaultModulePath());
}

std::unique_ptr<HttpClient> curl::makeHttpClient(const HttpOptions& options, const std::string& modulePath) {
    return std::make_unique<CurlHttpClient>(options, modulePath);
}

} // namespace engine
