#pragma once
// The bytes libFuzzer hands a target, as text.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline std::string_view fuzzText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
