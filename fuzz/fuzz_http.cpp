// Whole requests through the listener's parsing and limits (RequestReader), as
// a connection hands them over: the bytes arrive in pieces (the first byte of
// the input picks their size) and several requests may follow each other. The
// outcome must be the same as for reads as large as the buffer takes: the
// same requests (method, target, body), and the same refusal when both reach
// one (the parser may see a fault early in one large read that it waits on in
// small ones: such a request is refused later or cut at its deadline); a
// refusal is 400, 413 or 431; the bytes held never pass the buffer's limit.
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "FuzzInput.h"
#include "server/RequestReader.h"

namespace {

using hf::server::RequestReader;

struct Outcome {
    std::vector<std::string> requests; // method, target and body of each
    int refusal = 0;                   // status, or 0
    bool waiting = false;              // the last request not whole when the bytes ended
};

bool agree(const Outcome& a, const Outcome& b) {
    if (a.requests != b.requests) return false;
    return a.waiting || b.waiting || a.refusal == b.refusal;
}

// Hands the bytes over in reads of at most piece bytes, as the listener does.
Outcome readAll(std::string_view bytes, std::size_t piece) {
    Outcome out;
    boost::beast::flat_buffer pending(RequestReader::kMaxBuffered);
    std::optional<RequestReader> reader;
    reader.emplace();
    std::size_t at = 0;
    while (true) {
        const auto state = reader->feed(pending);
        if (pending.size() > RequestReader::kMaxBuffered) std::abort();
        if (state == RequestReader::State::refused) {
            out.refusal = reader->refusalStatus();
            if (out.refusal != 400 && out.refusal != 413 && out.refusal != 431) std::abort();
            return out;
        }
        if (state == RequestReader::State::done) {
            auto& request = reader->request();
            out.requests.push_back(std::string(request.method_string()) + " " + std::string(request.target()) + " " +
                                   request.body());
            reader.emplace();
            continue;
        }
        if (at == bytes.size()) { // the client stopped sending
            out.waiting = reader->started() || pending.size() > 0;
            return out;
        }
        const std::size_t room = RequestReader::kMaxBuffered - pending.size();
        const std::size_t n = std::min({piece, room, bytes.size() - at});
        if (n == 0) std::abort(); // needs more but holds a full buffer
        auto space = pending.prepare(n);
        boost::asio::buffer_copy(space, boost::asio::buffer(bytes.data() + at, n));
        pending.commit(n);
        at += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const auto bytes = fuzzText(data + 1, size - 1);
    const Outcome inPieces = readAll(bytes, piece);
    const Outcome inLargeReads = readAll(bytes, RequestReader::kMaxBuffered);
    if (!agree(inPieces, inLargeReads)) std::abort();
    return 0;
}
