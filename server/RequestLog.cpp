/*
 * Builds the text of log lines and writes them out. describeRequest assembles method, path and
 * query from pieces that appendEncoded has encoded and cut; the two format functions end their
 * lines through one shared helper. These builders keep no state, while LogSink::write adds the
 * time stamp and holds its mutex just for the output.
 */
#include "server/RequestLog.h"

#include <chrono>
#include <ctime>

namespace hf::server {

namespace {

// Limits count bytes before encoding, so a value of 64 can take 192 characters, plus the dots.
constexpr std::size_t kMaxLoggedValue = 64;
constexpr std::size_t kMaxLoggedPath = 128;

// Leaves out '%', '&', '=', '?', '*' and the space, so the separators and the "*" mask cannot be
// imitated by a value.
bool isPlain(char c, bool slashAllowed) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '~' || (slashAllowed && c == '/');
}

void appendEncoded(std::string& out, std::string_view text, std::size_t limit, bool slashAllowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t shown = std::min(text.size(), limit);
    for (std::size_t i = 0; i < shown; ++i) {
        // Unsigned, because a negative char would give a negative index into kHex; a newline
        // becomes "%0A".
        const auto c = static_cast<unsigned char>(text[i]);
        if (isPlain(static_cast<char>(c), slashAllowed)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
    if (shown < text.size()) {
        out.append("...");
    }
}

bool isDeviceIdKey(std::string_view key) {
    // Setting bit 0x20 turns 'D' (0x44) into 'd' (0x64), so "DID" and "Did" are masked as well.
    return key.size() == 3 && (key[0] | 0x20) == 'd' && (key[1] | 0x20) == 'i' && (key[2] | 0x20) == 'd';
}

} // namespace

std::string describeRequest(std::string_view method, std::string_view path, const QueryParams& params) {
    std::string line;
    appendEncoded(line, method, 16, false);
    line.push_back(' ');
    appendEncoded(line, path, kMaxLoggedPath, true);
    // With no parameters no '?' is written.
    char separator = '?';
    for (const auto& [key, value] : params) {
        line.push_back(separator);
        separator = '&';
        appendEncoded(line, key, kMaxLoggedValue, false);
        line.push_back('=');
        if (isDeviceIdKey(key)) {
            line.push_back('*');
        } else {
            appendEncoded(line, value, kMaxLoggedValue, false);
        }
    }
    return line;
}

namespace {

void appendStatusAndTime(std::string& line, int status, std::int64_t micros) {
    char tail[64];
    // 12345 microseconds print as "12.345ms"; the zero padding keeps 12 as "0.012ms".
    std::snprintf(tail, sizeof tail, " %d %lld.%03lldms", status, static_cast<long long>(micros / 1000),
                  static_cast<long long>(micros % 1000));
    line.append(tail);
}

} // namespace

std::string formatRequestLine(std::string_view method, std::string_view path, const QueryParams& params, int status,
                              std::int64_t micros) {
    std::string line = describeRequest(method, path, params);
    appendStatusAndTime(line, status, micros);
    return line;
}

std::string formatRefusedLine(int status, std::int64_t micros, std::string_view note) {
    std::string line = "- -";
    appendStatusAndTime(line, status, micros);
    // The note goes in unencoded, so it must not carry text from the request.
    line.append(" (").append(note).append(")");
    return line;
}

void LogSink::write(std::string_view line) {
    using namespace std::chrono;
    // Seconds and milliseconds come from one reading, so they cannot disagree around a change of
    // second.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    // gmtime_r fills a local struct, where gmtime would share one between threads.
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    // Held over print and flush, so lines from different threads do not mix.
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "%s.%03dZ %.*s\n", stamp, static_cast<int>(millis), static_cast<int>(line.size()), line.data());
    std::fflush(out_);
}

} // namespace hf::server
