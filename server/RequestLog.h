#pragma once
// One line per request: method, path and query, status, time taken. Device ids
// are never written: the value of every "did" parameter shows as "*". Other
// values are percent-encoded and cut short, so a request cannot forge log lines.
#include "server/Api.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace hf::server {

// "GET /api/u.php?app_id=zorbity&did=*&score=120"
std::string describeRequest(std::string_view method, std::string_view path, const QueryParams& params);

// "GET /api/u.php?app_id=zorbity&did=*&score=120 200 0.153ms"
std::string formatRequestLine(std::string_view method, std::string_view path, const QueryParams& params, int status,
                              std::int64_t micros);

// A request the HTTP layer refused before it had a method and path:
// "- - 400 0.012ms (malformed request: bad method)". note is the service's own text.
std::string formatRefusedLine(int status, std::int64_t micros, std::string_view note);

// Writes whole lines, each with a UTC time stamp, from any thread.
class LogSink {
public:
    explicit LogSink(std::FILE* out) : out_(out) {}
    void write(std::string_view line);

private:
    std::mutex mutex_;
    std::FILE* out_;
};

} // namespace hf::server
