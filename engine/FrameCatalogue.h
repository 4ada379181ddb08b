#pragma once
// Frame catalogues: the JSON table beside a sheet image that says where each
// named frame lies (format in docs/formats.md).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ImageSheet.h"

namespace engine {

struct FrameCatalogue {
    SheetOptions sheet;
    std::map<std::string, int, std::less<>> frameIndex; // name -> position, from 1

    // Position of a named frame, or nullopt for a name not in the catalogue.
    std::optional<int> indexOf(std::string_view name) const;
    // Names by position: element i - 1 is the name of frame i ("" where unnamed).
    std::vector<std::string> namesByIndex() const;
};

// nullopt when the text is not a catalogue: not JSON, no frame list, a frame
// without its four rectangle fields, only some of the source fields, or an
// index that points outside the frame list.
std::optional<FrameCatalogue> parseFrameCatalogue(std::string_view json);
std::optional<FrameCatalogue> loadFrameCatalogue(const std::string& path);

// A catalogue of the resource root with its frame names; empty (and reported once
// on the console, under the module's name) when the file is missing or damaged.
struct NamedCatalogue {
    FrameCatalogue catalogue;
    std::vector<std::string> names;
};
NamedCatalogue loadNamedCatalogue(const std::string& resourceName, const char* module);

} // namespace engine
