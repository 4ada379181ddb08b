#pragma once
// Image sheets: one packed image plus a frame catalogue saying where each frame lies.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct SheetFrame {
    int x = 0, y = 0, width = 0, height = 0;
    // Present together when the frame was trimmed: the frame is drawn at the
    // source size with its rectangle placed at (sourceX, sourceY) inside it.
    std::optional<int> sourceX, sourceY, sourceWidth, sourceHeight;

    bool trimmed() const { return sourceWidth.has_value(); }
    int drawWidth() const { return trimmed() ? *sourceWidth : width; }
    int drawHeight() const { return trimmed() ? *sourceHeight : height; }
};

struct SheetOptions {
    std::vector<SheetFrame> frames; // frame 1 is frames[0]
    int sheetContentWidth = 0;
    int sheetContentHeight = 0;
};

// An image sheet made from an image file and a catalogue. Frames are numbered from 1.
class ImageSheet {
public:
    ImageSheet(std::string file, SheetOptions options, std::vector<std::string> frameNames = {});
    const std::string& file() const { return file_; }
    const SheetOptions& options() const { return options_; }
    std::size_t frameCount() const { return options_.frames.size(); }
    // nullptr for an index outside 1..frameCount().
    const SheetFrame* frame(int index) const;
    // Name of frame index (1-based) when the sheet was given names, else "#index".
    std::string frameName(int index) const;

private:
    std::string file_;
    SheetOptions options_;
    std::vector<std::string> names_;
};

// file is relative to the resource root.
std::shared_ptr<ImageSheet> newImageSheet(const std::string& file, SheetOptions options,
                                          std::vector<std::string> frameNames = {});
inline std::string sheetFrameName(const ImageSheet& sheet, int index) { return sheet.frameName(index); }

} // namespace engine
