/*
 * Splits a request target at the first '?', then the query at each '&' and each pair at its first
 * '='. Decoding comes after splitting, so an encoded separator such as %26 stays part of its name
 * or value.
 */
#include "server/QueryString.h"

namespace hf::server {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The test needs two characters after the '%': "%41" becomes 'A', "%4" at the end stays as
        // written.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Steps past both digits, so output is not decoded again: "%2541" gives "%41".
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

} // namespace

Target parseTarget(std::string_view target) {
    Target result;
    const auto question = target.find('?');
    result.path = decode(target.substr(0, question), false);
    if (question == std::string_view::npos) {
        return result;
    }
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Skips the gap in "a=1&&b=2", which would otherwise add a parameter with an empty name.
        if (pair.empty()) {
            continue;
        }
        const auto eq = pair.find('=');
        // "flag" and "flag=" both give an empty value; "a=b=c" gives a the value "b=c".
        result.params.emplace(decode(pair.substr(0, eq), true),
                              eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1), true));
    }
    return result;
}

} // namespace hf::server
