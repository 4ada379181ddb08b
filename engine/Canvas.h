#pragma once
// What a custom-drawn display object (a particle emitter) may draw with. The
// renderer implements it; matrices map local units to window pixels.
#include <memory>
#include <string>

#include "engine/Geometry.h"

namespace engine {

class ImageSheet;

class Canvas {
public:
    virtual ~Canvas() = default;
    // An image file (relative to the resource root) stretched over the box
    // (0, 0)-(w, h) of matrix m.
    virtual void drawImage(const std::string& file, const Affine& m, float w, float h, Color tint, bool additive) = 0;
    // A sheet frame over the box (0, 0)-(w, h).
    virtual void drawFrame(const ImageSheet& sheet, int frameIndex, const Affine& m, float w, float h, Color tint,
                           bool additive) = 0;
    // A filled disc of the given radius centred on local (cx, cy).
    virtual void fillCircle(const Affine& m, float cx, float cy, float radius, Color color) = 0;
};

} // namespace engine
