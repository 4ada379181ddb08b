#include "vokLib/FitText.h"

#include <algorithm>

namespace FitText {

void fitBetween(engine::DisplayObject& text, float scale, float left, float right, float condense) {
    const float w = text.width();
    // The widest x scale that fits: the anchor stays put, with anchorX of the
    // box's width left of x and the rest right of it.
    float fit = scale;
    if (w > 0) {
        const float a = text.anchorX;
        if (a > 0) fit = std::min(fit, (text.x - left) / (a * w));
        if (a < 1) fit = std::min(fit, (right - text.x) / ((1 - a) * w));
    }
    fit = std::max(fit, 0.01f);
    const float y = std::min(scale, fit / std::clamp(condense, 0.1f, 1.0f));
    text.xScale = fit;
    text.yScale = y;
}

} // namespace FitText
