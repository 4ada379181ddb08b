#pragma once
// The tool dialog shown before every run: the double-coin video, the shield
// and the slow-down as three switches, the coin balance, go and back. Made
// afresh at each showing from the run-state flags and the saved balance.
#include <memory>
#include <string>

#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace code {

class ToolDialog : public engine::Scene {
public:
    static constexpr int kShieldPrice = 50;
    static constexpr int kSlowPrice = 60;

    void create() override;

    // Where the balance text is centred for a balance of that many characters.
    static float coinTextX(const std::string& balance) { return 260 - 10.0f * static_cast<float>(balance.size()); }
    // Changes the balance by d unless it would go below 0; returns whether it did.
    bool changeCoins(int d);

    // Switch k (1 to 3), and the balance text.
    const std::shared_ptr<engine::Switch>& toolSwitch(int k) const { return switches_[k - 1]; }
    const std::shared_ptr<engine::Text>& myText() const { return myText_; }

private:
    void onSwitch(int k, engine::Switch& s, bool isOn);
    void onPricedSwitch(engine::Switch& s, bool isOn, int price, std::optional<bool>& flag);

    std::shared_ptr<engine::Switch> switches_[3];
    std::shared_ptr<engine::Text> myText_;
};

} // namespace code
