#pragma once
// The slow-down gauge: a masked fill that slides out to the left as the value
// falls from 100 to 0, a marker at its edge, and a warning that blinks at 40 and below.
#include <memory>
#include <optional>

#include "engine/Display.h"

namespace code {

struct ProgressOptions {
    std::optional<float> x, y;       // default (160, 30)
    engine::Group* parent = nullptr; // default the stage
};

class Progress : public engine::Group {
public:
    std::string dumpName() const override { return "Progress"; }

    std::shared_ptr<engine::Image> frame, fill, marker;
    engine::GroupPtr fillGroup; // masked
    std::shared_ptr<engine::Sprite> warning;
    double value = 0;

    // Clamps to 0..100 (absent counts as 0), moves the fill and the marker, and
    // shows the warning at 40 or less. Above 40 the warning is hidden again, so a
    // later slow-down does not blink at a full gauge.
    void set(std::optional<double> v);
    double get() const { return value; }
    float fillWidth() const { return w_; }

private:
    friend std::shared_ptr<Progress> newProgress(ProgressOptions);
    float w_ = 0;
};

std::shared_ptr<Progress> newProgress(ProgressOptions options = {});

} // namespace code
