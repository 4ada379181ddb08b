#pragma once
// The HTTP client over the browser's own requests (Emscripten's fetch).
#include <memory>

#include "engine/Http.h"

namespace engine::web {

std::unique_ptr<HttpClient> makeHttpClient(const HttpOptions& options);

} // namespace engine::web
