#pragma once
// Reads one HTTP request out of a connection's bytes under the listener's
// limits, whatever the packets it came in. Every byte of a request counts:
//   - the header (request line and fields) at most kMaxHeader, 431 over it;
//   - the body at most kMaxBody, 413 over it;
//   - the whole request (header, chunk framing and extensions, body,
//     trailers) at most kMaxRequest: 431 while in the header, 413 after;
//   - the bytes waiting to be parsed at most kMaxBuffered: no line (a chunk
//     extension, a trailer) can make the connection hold more;
//   - anything unreadable is 400.
// A replay upload (POST /api/replay.php) may carry a body of up to
// kMaxReplayBody, so that an oversized replay is refused with its reason by the
// replay reader; its request limit grows by as much.
// The same for one write of the whole request and for one byte at a time.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hf::server {

class RequestReader {
public:
    static constexpr std::uint32_t kMaxHeader = 16 * 1024;
    static constexpr std::uint64_t kMaxBody = 4096;
    static constexpr std::size_t kMaxRequest = kMaxHeader + kMaxBody + 4096;
    static constexpr std::size_t kMaxBuffered = kMaxRequest;
    static constexpr std::uint64_t kMaxReplayBody = 512 * 1024;

    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    enum class State { needMore, done, refused };

    RequestReader();

    // Parses what pending holds, taking the bytes it used. pending must be made
    // with kMaxBuffered as its most (a flat_buffer(kMaxBuffered)). After done
    // the bytes of a next request stay in pending.
    State feed(boost::beast::flat_buffer& pending);

    // Whether any byte of this request has been used.
    bool started() const { return consumed_ > 0; }

    // After done.
    Request& request() { return parser_.get(); }

    // After refused: the status (400, 413 or 431) and why, for the log (never
    // the bytes themselves).
    int refusalStatus() const { return refusalStatus_; }
    const std::string& refusalReason() const { return refusalReason_; }

private:
    State refuse(int status, std::string reason);

    boost::beast::http::request_parser<boost::beast::http::string_body> parser_;
    std::size_t consumed_ = 0;
    std::uint64_t bodyLimit_ = kMaxBody;
    std::size_t requestLimit_ = kMaxRequest;
    int refusalStatus_ = 0;
    std::string refusalReason_;
};

} // namespace hf::server
