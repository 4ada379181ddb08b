// The service's requests: "METHOD PATH?a=b&c=d" in, a reply out; a bad request
// is a 4xx, never a crash or a 500.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "FuzzInput.h"
#include "server/Api.h"
#include "server/PromoFeed.h"
#include "server/Pseudonym.h"
#include "server/SqliteScoreStore.h"

namespace {

// The Api is given the other members by reference, so it is declared last: they are built before
// it and destroyed after it.
struct Service {
    // The comma expression makes the folder before the store opens its file there. The clock
    // stands still at 0, so replies do not depend on when an input runs.
    Service()
        : dir(std::filesystem::temp_directory_path() / ("hf-fuzz-server-" + std::to_string(::getpid()))),
          store((std::filesystem::create_directories(dir), dir / "scores.db")), pseudonyms("fuzz-key-0123456789"),
          promo(hf::server::PromoFeed::fromJson(R"({"zorbity":[{"img":"http://p/a.png","url":"http://p/a"}]})")),
          api(store, pseudonyms, promo, {"zorbity"}, [] { return 0; }) {}
    std::filesystem::path dir;
    hf::server::SqliteScoreStore store;
    hf::server::Pseudonymizer pseudonyms;
    hf::server::PromoFeed promo;
    hf::server::Api api;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process, so scores posted by earlier inputs are still stored when later ones
    // run.
    static Service service;
    const auto text = fuzzText(data, size);
    const auto space = text.find(' ');
    const std::string_view method = text.substr(0, space);
    std::string_view rest = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    const auto question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    hf::server::QueryParams params;
    std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    // Nothing is percent-decoded, and odd pairs are kept: "a=1&&b" gives a with "1", an empty name
    // with an empty value, and b with an empty value.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        params.emplace(std::string(pair.substr(0, eq)),
                       eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1)));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    const auto reply = service.api.handle(method, path, params);
    // handle() turns exceptions into 500 or 503 replies, so a failure inside shows up here as a
    // status.
    if (reply.status >= 500) std::abort();
    return 0;
}
