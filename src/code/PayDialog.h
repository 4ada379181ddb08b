#pragma once
// The bank: a rewarded video earns 100 coins and brings the tool dialog back
// (through paySuccess); the close button leaves the run screen bare.
#include "engine/Scene.h"

namespace code {

class PayDialog : public engine::Scene {
public:
    static constexpr int kVideoCoins = 100;

    void create() override;
};

} // namespace code
