/*
 * Keeps a sheet's file name, frames and names as given at construction, and turns frame numbers
 * from 1 into vector positions from 0.
 */
#include "engine/ImageSheet.h"

namespace engine {

ImageSheet::ImageSheet(std::string file, SheetOptions options, std::vector<std::string> frameNames)
    : file_(std::move(file)), options_(std::move(options)), names_(std::move(frameNames)) {}

const SheetFrame* ImageSheet::frame(int index) const {
    if (index < 1 || index > static_cast<int>(options_.frames.size())) return nullptr;
    // Points into the sheet's own vector, so it must not outlive the sheet.
    return &options_.frames[static_cast<std::size_t>(index - 1)];
}

std::string ImageSheet::frameName(int index) const {
    // Bounded by the names, not the frames: with three names, frame 5 is "#5". An empty name
    // inside the list is returned as it is.
    if (index >= 1 && index <= static_cast<int>(names_.size())) return names_[static_cast<std::size_t>(index - 1)];
        // GCC 12 at -O3 sees a false overlap in a literal + std::string temporary (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    return "#" + std::to_string(index);
#pragma GCC diagnostic pop
}

std::shared_ptr<ImageSheet> newImageSheet(const std::string& file, SheetOptions options,
                                          std::vector<std::string> frameNames) {
    return std::make_shared<ImageSheet>(file, std::move(options), std::move(frameNames));
}

} // namespace engine
