#pragma once
// Splits a request target into its decoded path and query parameters. Every
// parameter is kept as sent, repeats included, so the checks can refuse a
// repeated name whether or not its copies are equal.
#include "server/Api.h"

#include <string>
#include <string_view>

namespace hf::server {

struct Target {
    std::string path;   // percent-decoded; '+' stays '+'
    QueryParams params; // names and values percent-decoded, '+' read as a space
};

// A '%' not followed by two hex digits is kept as written.
Target parseTarget(std::string_view target);

} // namespace hf::server
