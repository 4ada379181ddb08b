#pragma once
// The HTTP client over libcurl's multi interface, on one worker thread.
#include <memory>
#include <string>

#include "engine/Http.h"

namespace engine::curl {

std::unique_ptr<HttpClient> makeHttpClient(const HttpOptions& options);

// The same, loading libcurl through the module at modulePath
// (CurlFunctions.h): where it cannot be loaded, requests fail with the reason.
std::unique_ptr<HttpClient> makeHttpClient(const HttpOptions& options, const std::string& modulePath);

// holdfast-curl.so beside the program (a build tree), else where the
// installed tree keeps it relative to the program.
std::string defaultModulePath();

} // namespace engine::curl
