#pragma once
// The resource root: the folder that holds every generated asset (res/ beside
// the executable unless --resources says otherwise). Asset names are relative to it.
#include <string>
#include <string_view>

namespace engine {

void setResourceRoot(std::string dir);
const std::string& resourceRoot();
// resourceRoot() + "/" + name.
std::string resourcePath(std::string_view name);

} // namespace engine
