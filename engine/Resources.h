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

// Where the game looks for its resource root when none is given.
struct ResourceSearch {
    std::string given;        // --resources: used as it stands when set
    std::string programDir;   // folder of the running executable
    std::string installedDir; // the installed share folder, relative to programDir
};
// A folder counts when it holds the main sheet (kResourceMarker). Order: the
// given folder; res/ beside the program (a build tree); the installed share
// folder. When neither holds it, res/ beside the program, so that the one
// console line per missing asset names where the game looked first.
inline constexpr std::string_view kResourceMarker = "mySheet.png";
std::string findResourceRoot(const ResourceSearch& search);

} // namespace engine
