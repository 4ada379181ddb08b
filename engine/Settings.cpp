/*
 * Turns settings text, from a JSON file or from the command line, into fields of a Settings value.
 * Both routes meet in one table of fields and one checking step: parseSettings hands it the JSON
 * values of a file, while applyOverride first turns its text into the JSON type that the field
 * expects. A type, range or choice rule written in assign therefore holds for both. Failures come
 * back as values and the first refused one ends the work; unknown keys in a file are just printed
 * and collected.
 */
#include "engine/Settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <iostream>
#include <span>
#include <string_view>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Json.h"

namespace engine {
namespace {

using Member = std::variant<std::string Settings::*, int Settings::*, std::optional<std::string> Settings::*,
                            std::optional<double> Settings::*>;

// One row ties a key to a pointer to member. The alternative held by the variant selects the
// conversion in assign and applyOverride, so a new setting of one of these four types needs just a
// row, and a new type needs a branch in both.
struct Field {
    std::string_view key;
    Member member;
    // Read only in the plain std::string branch of assign; it has no effect on a field of another
    // type.
    bool isUrl = false;
    // A view, not a copy: the array behind it must outlive the table. Like isUrl, it is tested for
    // plain text fields only.
    std::span<const std::string_view> choices{}; // text: one of these, when given
};

constexpr std::string_view kRendererChoices[] = {"auto", "accelerated", "software"};

// Keys must be unique, also in their dashed form, as both lookups expect one match at most.
const Field kFields[] = {
    {"leaderboardUrl", &Settings::leaderboardUrl, true},
    {"promoUrl", &Settings::promoUrl, true},
    {"adsVideoAppIdGoogle", &Settings::adsVideoAppIdGoogle},
    {"adsVideoAppIdApple", &Settings::adsVideoAppIdApple},
    {"adsInterstitialAppIdGoogle", &Settings::adsInterstitialAppIdGoogle},
    {"adsInterstitialSignatureGoogle", &Settings::adsInterstitialSignatureGoogle},
    {"adsInterstitialAppIdApple", &Settings::adsInterstitialAppIdApple},
    {"adsInterstitialSignatureApple", &Settings::adsInterstitialSignatureApple},
    {"windowScale", &Settings::windowScale},
    {"renderer", &Settings::renderer, false, kRendererChoices},
    {"platformName", &Settings::platformName},
    {"deviceModel", &Settings::deviceModel},
    {"displayWidthInches", &Settings::displayWidthInches},
    {"displayHeightInches", &Settings::displayHeightInches},
};

constexpr int kMaxWindowScale = 16;
constexpr double kMaxInches = 1000;

// Derives the command-line spelling: "leaderboardUrl" gives "leaderboard-url". Every ASCII capital
// gets its own hyphen, so a key with a run such as "URL" would become "-u-r-l".
std::string dashed(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// Takes either spelling, for overrides. parseSettings compares keys itself and exactly, so a
// dashed key in a file counts as unknown. The result points into the static table, or is null when
// nothing matches.
const Field* findField(std::string_view key) {
    for (const auto& f : kFields) {
        if (f.key == key || dashed(f.key) == key) return &f;
    }
    return nullptr;
}

// Words for the tail of "must be text, not ...": messages tell the type that was found in place of
// the value.
const char* typeName(const Json& v) {
    switch (v.type()) {
    case Json::Type::null: return "null";
    case Json::Type::boolean: return "true/false";
    case Json::Type::number: return "a number";
    case Json::Type::string: return "text";
    case Json::Type::array: return "a list";
    case Json::Type::object: return "an object";
    }
    return "?";
}

std::string keyError(const Field& f, const std::string& what) {
    // GCC 12 at -O3 sees a false overlap in a literal + std::string temporary (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    return "'" + std::string(f.key) + "' " + what;
#pragma GCC diagnostic pop
}

// Values are never echoed in messages: some settings are signatures.
std::string assign(Settings& s, const Field& f, const Json& value) {
    // The lambda is instantiated once for each member type and if constexpr keeps the matching
    // branch; the last else is the optional double. An empty string means success. The field is
    // written after the checks pass, so a refused value leaves the old one in place.
    return std::visit(
        [&](auto member) -> std::string {
            using T = std::remove_reference_t<decltype(s.*member)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (!value.isString()) return keyError(f, std::string("must be text, not ") + typeName(value));
                std::string text = value.asString();
                if (f.isUrl) {
                    if (!isHttpBaseUrl(text))
                        return keyError(
                            f, "must be an http:// or https:// address with a host and no user, query or fragment");
                    // The host is never empty and holds no '/', so this stops at it.
                    while (!text.empty() && text.back() == '/') text.pop_back();
                }
                // The loop runs to its end even after a match because the error message needs the
                // full list: "must be one of auto, accelerated, software". The comparison is
                // case-sensitive.
                if (!f.choices.empty()) {
                    bool known = false;
                    std::string list;
                    for (std::string_view c : f.choices) {
                        known = known || c == text;
                        list += (list.empty() ? "" : ", ") + std::string(c);
                    }
                    if (!known) return keyError(f, "must be one of " + list);
                }
                s.*member = std::move(text);
                return {};
            } else if constexpr (std::is_same_v<T, int>) {
                if (!value.isNumber()) return keyError(f, std::string("must be a number, not ") + typeName(value));
                double d = value.asNumber();
                // Written as a negated range so that NaN, for which both comparisons are false, is
                // refused too. The range is settled before the cast to int, which would be
                // undefined for a huge value. 2.0 passes; 2.5 and 17 do not.
                if (!(d >= 0 && d <= kMaxWindowScale) || d != std::floor(d))
                    return keyError(f, "must be a whole number from 0 to " + std::to_string(kMaxWindowScale));
                s.*member = static_cast<int>(d);
                return {};
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                // Null is a valid value here: it removes the override, which differs from setting
                // it to empty text.
                if (value.isNull()) {
                    (s.*member).reset();
                    return {};
                }
                if (!value.isString()) return keyError(f, std::string("must be text or null, not ") + typeName(value));
                s.*member = value.asString();
                return {};
            } else {
                if (value.isNull()) {
                    (s.*member).reset();
                    return {};
                }
                if (!value.isNumber())
                    return keyError(f, std::string("must be a number or null, not ") + typeName(value));
                double d = value.asNumber();
                // The same negated form, against NaN. 0 is refused and 1000 is still accepted.
                if (!(d > 0 && d <= kMaxInches)) return keyError(f, "must be a size in inches above 0");
                s.*member = d;
                return {};
            }
        },
        f.member);
}

// The line is printed first because the move into warnings may leave it empty.
void warn(SettingsResult& r, std::string line) {
    std::cerr << line << std::endl;
    r.warnings.push_back(std::move(line));
}

} // namespace

bool isHttpBaseUrl(const std::string& url) {
    std::string_view rest;
    // Lowers the letters of the address but not of the prefix, so prefixes must be passed in lower
    // case.
    auto startsWithNoCase = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (startsWithNoCase("http://")) {
        rest = std::string_view(url).substr(7);
    } else if (startsWithNoCase("https://")) {
        rest = std::string_view(url).substr(8);
    } else {
        return false;
    }
    // The bytes are taken as unsigned so that those of UTF-8 letters, above 0x7f, are not negative
    // and caught by the test for blanks and control characters.
    for (unsigned char c : rest) {
        if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '\\') return false;
    }
    // Without a '/' find gives npos, and the whole rest is the authority. The '@' test looks at
    // this part alone, so a path may contain one.
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    // A host is needed, not just a port.
    return authority.front() != ':';
}

// Stops at the first bad value. Settings assigned before it stay in the result, so a caller has to
// look at ok() before using them.
SettingsResult parseSettings(const std::string& text, const std::string& origin) {
    SettingsResult r;
    auto json = Json::parse(text);
    if (!json) {
        r.error = SettingsError{SettingsError::Kind::notJson, "", "settings: " + origin + " is not valid JSON"};
        return r;
    }
    if (!json->isObject()) {
        r.error = SettingsError{SettingsError::Kind::notAnObject, "",
                                "settings: " + origin + " must hold a JSON object"};
        return r;
    }
    for (const auto& [key, value] : json->asObject()) {
        const Field* f = nullptr;
        for (const auto& candidate : kFields) {
            if (candidate.key == key) f = &candidate;
        }
        if (!f) {
            warn(r, "settings: unknown key '" + key + "' ignored");
            continue;
        }
        if (auto err = assign(r.settings, *f, value); !err.empty()) {
            r.error = SettingsError{SettingsError::Kind::badValue, key, "settings: " + origin + ": " + err};
            return r;
        }
    }
    return r;
}

SettingsResult loadSettings(const std::string& path) {
    // Wrapped in a lambda so that each failure, from open to read, leaves through the same empty
    // result and gets one "cannot read" error.
    auto text = [&]() -> std::optional<std::string> {
        // Only a regular file is read, and opening never blocks (a FIFO).
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        // Asks about the open descriptor, not the path, so the file tested is the file read.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        std::string out;
        char buf[4096];
        bool failed = false;
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // 0 is the end of the file, a negative count an error. After an error the part already
            // read is dropped instead of being parsed as a shorter file.
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (failed) return std::nullopt;
        return out;
    }();
    if (!text) {
        SettingsResult r;
        r.error = SettingsError{SettingsError::Kind::unreadable, "", "settings: cannot read " + path};
        return r;
    }
    return parseSettings(*text, path);
}

namespace {
// The whole text as a number, read as std::from_chars reads one: no sign but
// '-', no blanks, no hexadecimal, nothing out of range. strtod does the
// reading, as not every C++ library has from_chars for double (the browser
// build's has not).
std::optional<double> parseDecimal(const std::string& s) {
    // Steps over one '-'. Empty text and a lone "-" end here.
    const std::size_t first = !s.empty() && s[0] == '-' ? 1 : 0;
    if (first >= s.size()) return std::nullopt;
    const unsigned char c = static_cast<unsigned char>(s[first]);
    // strtod skips leading blanks and takes a '+', so the first character is judged beforehand.
    // Letters i and n let "inf" and "nan" through to strtod; applyOverride refuses them with
    // isfinite.
    if (!std::isdigit(c) && c != '.' && std::tolower(c) != 'i' && std::tolower(c) != 'n') return std::nullopt;
    // strtod would read "0x10" as 16.
    if (c == '0' && first + 1 < s.size() && std::tolower(static_cast<unsigned char>(s[first + 1])) == 'x')
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    // The number must use up the whole text: for "2x" the end pointer stops after the 2.
    if (end != s.c_str() + s.size() || errno == ERANGE) return std::nullopt;
    return d;
}
} // namespace

std::optional<SettingsError> applyOverride(Settings& settings, const std::string& key, const std::string& value) {
    const Field* f = findField(key);
    if (!f) return SettingsError{SettingsError::Kind::unknownKey, key, "unknown setting '" + key + "'"};
    // Chooses the JSON type by the field, not by how the text looks, so "123" stays text for a
    // text field. Empty text is kept for a plain text field, becomes null for an optional one, and
    // is refused for windowScale by parseDecimal.
    Json json = std::visit(
        [&](auto member) -> Json {
            using T = std::remove_reference_t<decltype(settings.*member)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return Json(value);
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                return value.empty() ? Json() : Json(value);
            } else {
                if (value.empty() && std::is_same_v<T, std::optional<double>>) return Json();
                auto d = parseDecimal(value);
                // false serves as a marker: no other path here builds a boolean, so isBool below
                // means the text was not a usable number.
                if (!d || !std::isfinite(*d)) return Json(false); // not a number
                return Json(*d);
            }
        },
        f->member);
    // Errors from here on carry the member name even when the dashed form was given.
    const std::string name(f->key);
    if (json.isBool())
        return SettingsError{SettingsError::Kind::badValue, name, "settings: " + keyError(*f, "must be a number")};
    if (std::string err = assign(settings, *f, json); !err.empty())
        return SettingsError{SettingsError::Kind::badValue, name, "settings: " + err};
    return std::nullopt;
}

} // namespace engine
