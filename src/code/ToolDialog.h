#pragma once
// The tool dialog shown before every run. For now: its go and back buttons,
// which do what the finished dialog's do.
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace code {

class ToolDialog : public engine::Scene {
public:
    void create() override;
};

} // namespace code
