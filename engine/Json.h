#pragma once
// JSON values for game code. Decoding never throws: text that does not decode is
// absent (std::nullopt), and so is text nested deeper than kMaxDepth arrays and
// objects (saved files and network answers are outside input; a deep one must
// not exhaust the stack).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// Bounds for text from outside (network answers, saved files): larger or more
// deeply nested text does not decode.
struct JsonLimits {
    std::size_t maxBytes = 1u << 20;
    int maxDepth = 32; // arrays and objects inside one another
};

class Json {
public:
    enum class Type { null, boolean, number, string, array, object };
    static constexpr int kMaxDepth = 64;
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json>;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : v_(b) {}
    Json(int n) : v_(static_cast<double>(n)) {}
    Json(long n) : v_(static_cast<double>(n)) {}
    Json(long long n) : v_(static_cast<double>(n)) {}
    Json(unsigned n) : v_(static_cast<double>(n)) {}
    Json(unsigned long n) : v_(static_cast<double>(n)) {}
    Json(unsigned long long n) : v_(static_cast<double>(n)) {}
    Json(double n) : v_(n) {}
    Json(float n) : v_(static_cast<double>(n)) {}
    Json(const char* s) : v_(std::string(s)) {}
    Json(std::string s) : v_(std::move(s)) {}
    Json(std::string_view s) : v_(std::string(s)) {}
    Json(Array a) : v_(std::move(a)) {}
    Json(Object o) : v_(std::move(o)) {}

    static Json array() { return Json(Array{}); }
    static Json object() { return Json(Object{}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isNumber() const { return type() == Type::number; }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    bool asBool(bool fallback = false) const;
    double asNumber(double fallback = 0) const;
    int asInt(int fallback = 0) const;
    // Empty string / empty containers when the value is of another type.
    const std::string& asString() const;
    const Array& asArray() const;
    const Object& asObject() const;

    // Member of an object, or nullptr when absent or not an object.
    const Json* find(std::string_view key) const;
    // Makes this value an object when it is not one.
    Json& operator[](const std::string& key);
    // Makes this value an array when it is not one.
    void push(Json value);
    std::size_t size() const;

    bool operator==(const Json& other) const = default;

    // indent < 0: compact. Numbers that are whole are written without a fraction.
    std::string dump(int indent = -1) const;
    static std::optional<Json> parse(std::string_view text);
    // Like parse, and absent when the text breaks a limit.
    static std::optional<Json> parse(std::string_view text, const JsonLimits& limits);
    static std::optional<Json> parseFile(const std::string& path);

private:
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> v_;
};

} // namespace engine
