#pragma once
// The HTTP client over libcurl's multi interface, on one worker thread.
#include <memory>

#include "engine/Http.h"

namespace engine::curl {

std::unique_ptr<HttpClient> makeHttpClient(const HttpOptions& options);

} // namespace engine::curl
