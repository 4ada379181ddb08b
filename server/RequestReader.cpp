#include "server/RequestReader.h"

#include <boost/beast/http/error.hpp>

#include <string_view>

namespace hf::server {

namespace http = boost::beast::http;

namespace {
bool isReplayUpload(const RequestReader::Request& request) {
    constexpr std::string_view kPath = "/api/replay.php";
    const std::string_view target(request.target().data(), request.target().size());
    return request.method() == http::verb::post && target.starts_with(kPath) &&
           (target.size() == kPath.size() || target[kPath.size()] == '?');
}
} // namespace

// The parser checks a Content-Length against its body limit as the header
// ends, before the path can be looked at: it reads the header under the
// largest limit, and every request but a replay upload is held to its own
// once the header is whole.
RequestReader::RequestReader() {
    parser_.header_limit(kMaxHeader);
    parser_.body_limit(kMaxReplayBody);
}

RequestReader::State RequestReader::refuse(int status, std::string reason) {
    refusalStatus_ = status;
    refusalReason_ = std::move(reason);
    return State::refused;
}

RequestReader::State RequestReader::feed(boost::beast::flat_buffer& pending) {
    while (!parser_.is_done() && pending.size() > 0) {
        // Beast 1.74 asserts (and a build with assertions aborts) when it comes
        // back to a last chunk with fewer than 5 bytes; a chunked body always
        // ends in "0\r\n\r\n", kept whole until then, so waiting for 5 loses nothing.
        if (parser_.is_header_done() && parser_.chunked() && pending.size() < 5) {
            break;
        }
        const bool headerBefore = parser_.is_header_done();
        boost::beast::error_code error;
        const std::size_t used = parser_.put(pending.data(), error);
        pending.consume(used);
        consumed_ += used;
        if (error == http::error::need_more) {
            break;
        }
        if (error == http::error::header_limit) {
            return refuse(431, "header over " + std::to_string(kMaxHeader) + " bytes");
        }
        if (error == http::error::body_limit) {
            return refuse(413, "body over " + std::to_string(bodyLimit_) + " bytes");
        }
        if (error) {
            return refuse(400, error.message());
        }
        // The parser stops at the end of the header, so this is its size however
        // the bytes were split.
        if (!headerBefore && parser_.is_header_done()) {
            if (consumed_ > kMaxHeader) {
                return refuse(431, "header over " + std::to_string(kMaxHeader) + " bytes");
            }
            if (isReplayUpload(parser_.get())) {
                bodyLimit_ = kMaxReplayBody;
                requestLimit_ = kMaxRequest + (kMaxReplayBody - kMaxBody);
            } else {
                if (parser_.content_length() && *parser_.content_length() > kMaxBody) {
                    return refuse(413, "body over " + std::to_string(kMaxBody) + " bytes");
                }
                parser_.body_limit(kMaxBody);
            }
        }
        if (consumed_ > requestLimit_) {
            return refuse(parser_.is_header_done() ? 413 : 431,
                          "request over " + std::to_string(requestLimit_) + " bytes");
        }
        if (used == 0) {
            break;
        }
    }
    if (parser_.is_done()) {
        return State::done;
    }
    if (pending.size() >= kMaxBuffered || consumed_ + pending.size() > requestLimit_) {
        return refuse(parser_.is_header_done() ? 413 : 431, "request over " + std::to_string(requestLimit_) + " bytes");
    }
    return State::needMore;
}

} // namespace hf::server
