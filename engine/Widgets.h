#pragma once
// Ready-made controls: an image button, a check-box switch and a scrolling table view.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Display.h"
#include "engine/Input.h"

namespace engine {

// ---- Image button --------------------------------------------------------------

struct ButtonEvent {
    enum class Phase { began, moved, ended, cancelled } phase = Phase::began;
    class ImageButton* target = nullptr;
};

struct ButtonOptions {
    std::shared_ptr<ImageSheet> sheet{};
    int defaultFrame = 0; // rest look
    int overFrame = 0;    // pressed look (the rest look when 0)
    // Or image files instead of sheet frames.
    std::string defaultFile{}, overFile{};
    float x = 0, y = 0;
    std::optional<float> width{}, height{};
    std::function<void(ImageButton&)> onPress{};   // touch began on the button
    std::function<void(ImageButton&)> onRelease{}; // touch ended on the button
    std::function<void(const ButtonEvent&)> onEvent{};
};

// Shows the pressed look while held; acts when a touch ends on it.
class ImageButton : public Group {
public:
    std::string_view kind() const override { return "button"; }
    std::string dumpName() const override { return name; }
    bool isPressed() const { return pressed_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    std::string name;

private:
    friend std::shared_ptr<ImageButton> newButton(Group*, ButtonOptions);
    bool onTouch(const TouchEvent& e);
    void setPressed(bool p);
    ButtonOptions options_;
    std::shared_ptr<Image> rest_, over_;
    bool pressed_ = false;
    bool enabled_ = true;
    int touchId_ = -1; // the touch that began on the button, -1 for none
};

std::shared_ptr<ImageButton> newButton(Group* parent, ButtonOptions options);

// ---- Check-box switch --------------------------------------------------------------

struct SwitchOptions {
    std::shared_ptr<ImageSheet> sheet{};
    int frameOn = 0, frameOff = 0;
    float x = 0, y = 0;
    std::optional<float> width{}, height{};
    bool initialSwitchState = false;
    // Called with the new state when a touch that began on the switch ends on it.
    std::function<void(class Switch&, bool isOn)> onRelease{};
};

class Switch : public Group {
public:
    std::string_view kind() const override { return "switch"; }
    std::string dumpName() const override { return isOn_ ? "on" : "off"; }
    bool isOn() const { return isOn_; }
    // Sets the state from code; fires nothing.
    void setState(bool isOn);

private:
    friend std::shared_ptr<Switch> newSwitch(Group*, SwitchOptions);
    bool onTouch(const TouchEvent& e);
    SwitchOptions options_;
    std::shared_ptr<Image> on_, off_;
    bool isOn_ = false;
    int touchId_ = -1; // the touch that began on the switch, -1 for none
};

std::shared_ptr<Switch> newSwitch(Group* parent, SwitchOptions options);

// ---- Table view ------------------------------------------------------------------

struct TableRow {
    int index = 0; // 1-based
    float height = 40;
    Color rowColor{1, 1, 1, 1};
    Color overColor{0, 0, 0, 0}; // while pressed; none when transparent
    Color lineColor{0.85f, 0.85f, 0.85f, 1};
    GroupPtr view;                         // the row's group while it is rendered
    std::shared_ptr<RectShape> background; // of the rendered row, when it has a colour
    bool rendered = false;
};

struct TableViewOptions {
    float left = 0, top = 0, width = 320, height = 480;
    Color backgroundColor{1, 1, 1, 0};
    bool hideBackground = true;
    // Called when a row comes into sight; draw into row.view (origin at the row's top-left).
    std::function<void(TableRow& row)> onRowRender{};
    std::function<void(TableRow& row)> onRowTouch{};
};

struct RowOptions {
    float rowHeight = 40;
    Color rowColor{1, 1, 1, 0};
    Color overColor{0, 0, 0, 0};
    Color lineColor{0, 0, 0, 0};
};

// Rows of given heights, rendered as they come into sight, scrolled by dragging
// with momentum, clipped to the view's box.
class TableView : public Group {
public:
    std::string_view kind() const override { return "tableView"; }
    void insertRow(RowOptions options = {});
    void deleteAllRows();
    int numRows() const { return static_cast<int>(rows_.size()); }
    const TableRow* row(int index) const;
    // Scroll offset (0 at the top, growing as the content moves up).
    float scrollOffset() const { return offset_; }
    // The row shown pressed (a press on it that has not become a drag), or 0.
    int pressedRow() const { return pressed_; }
    void scrollTo(float offset);
    float contentHeight() const;
    void update(double nowMs);
    bool hitTest(Point content) const override;

private:
    friend std::shared_ptr<TableView> newTableView(Group*, TableViewOptions);
    bool onTouch(const TouchEvent& e);
    void layout();
    float maxOffset() const;
    TableRow* rowAt(Point content);
    void setPressedRow(int index);

    TableViewOptions options_;
    GroupPtr content_;
    std::shared_ptr<RectShape> background_;
    std::vector<TableRow> rows_;
    float offset_ = 0;
    float velocity_ = 0; // units per ms
    bool dragging_ = false;
    float dragStartY_ = 0, dragStartOffset_ = 0, lastY_ = 0;
    double lastTime_ = 0, lastUpdate_ = 0;
    bool moved_ = false;
    int pressed_ = 0;
};

std::shared_ptr<TableView> newTableView(Group* parent, TableViewOptions options);

} // namespace engine
