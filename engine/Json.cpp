/*
 * Converts between JSON text and Json values, leaving the grammar and the writing to
 * nlohmann::json. Parsing scans the raw text for nesting, runs the library parser with exceptions
 * off, then copies its tree into Json recursively; dump makes the same trip backwards. The
 * accessors answer a type mismatch with a fallback or a shared empty value, so callers can chain
 * them without checking types first.
 */
#include "engine/Json.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace engine {
namespace {

// The accessors return these by reference on a type mismatch, so they must outlive the call; a
// local would leave the caller with a dangling reference.
const std::string kEmptyString;
const Json::Array kEmptyArray;
const Json::Object kEmptyObject;

Json fromNlohmann(const nlohmann::json& j) {
    switch (j.type()) {
    case nlohmann::json::value_t::boolean: return Json(j.get<bool>());
    // Integers become doubles, so beyond 2^53 they may round: 9007199254740993 is stored as
    // 9007199254740992.
    case nlohmann::json::value_t::number_integer: return Json(static_cast<double>(j.get<long long>()));
    case nlohmann::json::value_t::number_unsigned: return Json(static_cast<double>(j.get<unsigned long long>()));
    case nlohmann::json::value_t::number_float: return Json(j.get<double>());
    case nlohmann::json::value_t::string: return Json(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        Json::Array a;
        a.reserve(j.size());
        for (const auto& e : j) a.push_back(fromNlohmann(e));
        return Json(std::move(a));
    }
    case nlohmann::json::value_t::object: {
        Json::Object o;
        for (auto it = j.begin(); it != j.end(); ++it) o.emplace(it.key(), fromNlohmann(it.value()));
        return Json(std::move(o));
    }
    default: return Json();
    }
}

nlohmann::json toNlohmann(const Json& v) {
    switch (v.type()) {
    case Json::Type::null: return nullptr;
    case Json::Type::boolean: return v.asBool();
    case Json::Type::number: {
        double d = v.asNumber();
        // 3.0 is written as 3, while 2.5 stays a double. The bound lies just under 2^53, where a
        // double still holds each integer exactly, and keeps the cast in range.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return static_cast<long long>(d);
        // JSON has no infinity or NaN, so both are written as null.
        if (!std::isfinite(d)) return nullptr;
        return d;
    }
    case Json::Type::string: return v.asString();
    case Json::Type::array: {
        auto a = nlohmann::json::array();
        for (const auto& e : v.asArray()) a.push_back(toNlohmann(e));
        return a;
    }
    case Json::Type::object: {
        auto o = nlohmann::json::object();
        for (const auto& [k, e] : v.asObject()) o[k] = toNlohmann(e);
        return o;
    }
    }
    return nullptr;
}

// Deepest nesting of arrays and objects, outside strings; stops counting once
// past limit. Malformed text is left to the parser.
int nestingDepth(std::string_view text, int limit) {
    // For [{"a":"]"}] the result is 2: the bracket inside the string is skipped, and an escaped
    // quote does not end a string.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // The result is then limit + 1, which is enough for callers that only test for more
            // than limit.
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

} // namespace

bool Json::asBool(bool fallback) const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    return fallback;
}
double Json::asNumber(double fallback) const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    return fallback;
}
int Json::asInt(int fallback) const {
    if (auto p = std::get_if<double>(&v_)) {
        // The bound keeps the cast inside int; the fraction is cut toward zero, so -2.7 gives -2,
        // while 3e9 gives the fallback.
        if (std::isfinite(*p) && std::fabs(*p) < 2.0e9) return static_cast<int>(*p);
    }
    return fallback;
}
const std::string& Json::asString() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    return kEmptyString;
}
const Json::Array& Json::asArray() const {
    if (auto p = std::get_if<Array>(&v_)) return *p;
    return kEmptyArray;
}
const Json::Object& Json::asObject() const {
    if (auto p = std::get_if<Object>(&v_)) return *p;
    return kEmptyObject;
}
const Json* Json::find(std::string_view key) const {
    auto p = std::get_if<Object>(&v_);
    if (!p) return nullptr;
    auto it = p->find(std::string(key));
    return it == p->end() ? nullptr : &it->second;
}
Json& Json::operator[](const std::string& key) {
    // Whatever the value held before is discarded. A key not yet present is then inserted as null.
    if (!isObject()) v_ = Object{};
    return std::get<Object>(v_)[key];
}
void Json::push(Json value) {
    if (!isArray()) v_ = Array{};
    std::get<Array>(v_).push_back(std::move(value));
}
std::size_t Json::size() const {
    if (auto a = std::get_if<Array>(&v_)) return a->size();
    if (auto o = std::get_if<Object>(&v_)) return o->size();
    return 0;
}

std::string Json::dump(int indent) const {
    // The replace handler substitutes invalid UTF-8 in strings, where the default handler would
    // throw.
    return toNlohmann(*this).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Json> Json::parse(std::string_view text) {
    // Checked before parsing because fromNlohmann recurses once per level.
    if (nestingDepth(text, kMaxDepth) > kMaxDepth) return std::nullopt;
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return fromNlohmann(j);
}


std::optional<Json> Json::parse(std::string_view text, const JsonLimits& limits) {
    if (text.size() > limits.maxBytes) return std::nullopt;
    if (nestingDepth(text, limits.maxDepth) > limits.maxDepth) return std::nullopt;
    // This overload applies kMaxDepth too, so a maxDepth above 64 does not admit deeper text.
    return parse(text);
}

std::optional<Json> Json::parseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return parse(ss.str());
}

} // namespace engine
