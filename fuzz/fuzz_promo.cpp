// The promotion feed: whatever the service answers, reading it never crashes,
// keeps only entries that have a url and a picture, and every picture it
// fetches goes to one plain file name of the download folder.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "FuzzInput.h"
#include "code/RunState.h"
#include "engine/Context.h"
#include "engine/Http.h"
#include "engine/backends/Backends.h"
#include "qorb/ExitQORB.h"

namespace {

// The one picture name the feed may make: letters, digits, '-', '_' and '+',
// 120 bytes at most plus "-" and 16 hex digits.
bool plainPictureName(const std::string& name) {
    if (name.empty() || name.size() > 120 + 17) return false;
    for (unsigned char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '+';
        if (!kept) return false;
    }
    return true;
}

// Never touches the network: a download is checked and counted, and no
// answer ever comes.
class CheckingHttp final : public engine::HttpClient {
public:
    explicit CheckingHttp(std::string directory) : directory_(std::move(directory)) {}
    engine::RequestId get(const std::string&, std::function<void(const engine::HttpResponse&)>) override {
        return ++last_;
    }
    engine::RequestId post(const std::string&, std::string, std::function<void(const engine::HttpResponse&)>) override {
        return ++last_;
    }
    engine::RequestId download(const std::string& url, const std::string& fileName,
                               std::function<void(const engine::HttpDownloadResult&)>) override {
        if (url.empty() || !plainPictureName(fileName)) std::abort();
        return ++last_;
    }
    void cancel(engine::RequestId) override {}
    void poll() override {}
    bool idle() const override { return true; }
    std::size_t readyCount() const override { return 0; }
    const std::string& downloadDirectory() const override { return directory_; }

private:
    std::string directory_;
    engine::RequestId last_ = 0;
};

std::string dataDir;
engine::Backend backend;

std::unique_ptr<engine::HttpClient> makeCheckingHttp(const engine::HttpOptions& options) {
    return std::make_unique<CheckingHttp>(options.downloadDirectory);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cout.rdbuf(nullptr); // the feed's console lines, millions of them
    dataDir = (std::filesystem::temp_directory_path() / ("hf-fuzz-promo-" + std::to_string(::getpid()))).string();
    backend = engine::backends::headless();
    backend.makeHttp = makeCheckingHttp;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::ContextOptions options;
    options.dataDir = dataDir;
    engine::Context context(backend, options);
    engine::ContextScope current(context);
    auto& feed = qorb::ExitQORB::feed();
    feed.onFeed(engine::HttpResponse{false, 200, std::string(fuzzText(data, size)), ""});
    if (feed.chosen.size() > feed.entryCount) std::abort();
    for (const auto& chosen : feed.chosen) {
        if (!plainPictureName(chosen.imgFileName)) std::abort();
    }
    for (const auto& record : code::run().fileQORB) {
        if (!plainPictureName(record.filename)) std::abort();
    }
    return 0;
}
