/*
 * Builds a button, a two-state switch and a scrolling row list from display objects. Each factory
 * inserts the widget into the given parent or the stage, creates its parts and installs a listener
 * that forwards touches to onTouch. That method takes the input focus when a touch begins and
 * gives it back when the touch ends or is cancelled. The list also has a frame task that lets it
 * glide on after a drag, and its changes of offset end in layout, which creates row views coming
 * into sight and drops the others.
 */
#include "engine/Widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/Runtime.h"

namespace engine {

namespace {

// A sheet frame wins over a file. A missing width or height falls back to the frame's own, while a
// file is sized just when both are given. Returns null when the sheet lacks the frame or nothing
// was named, so callers check the result.
std::shared_ptr<Image> makeLook(Group* parent, const std::shared_ptr<ImageSheet>& sheet, int frame,
                                const std::string& file, std::optional<float> w, std::optional<float> h) {
    std::shared_ptr<Image> img;
    if (sheet && frame > 0) {
        const SheetFrame* f = sheet->frame(frame);
        if (!f) return nullptr;
        img = newImageRect(parent, sheet, frame, w.value_or(static_cast<float>(f->drawWidth())),
                           h.value_or(static_cast<float>(f->drawHeight())));
    } else if (!file.empty()) {
        img = (w && h) ? newImageRect(parent, file, *w, *h) : newImage(parent, file);
    }
    return img;
}

} // namespace

// ---- ImageButton -------------------------------------------------------------------

std::shared_ptr<ImageButton> newButton(Group* parent, ButtonOptions options) {
    struct B : ImageButton {};
    auto b = std::make_shared<B>();
    (parent ? parent : &stage())->insert(b);
    b->x = options.x;
    b->y = options.y;
    b->rest_ = makeLook(b.get(), options.sheet, options.defaultFrame, options.defaultFile, options.width,
                        options.height);
    // Without an over frame or file the pressed look repeats the default one, so the button
    // doesn't vanish while held.
    int over = options.overFrame ? options.overFrame : options.defaultFrame;
    std::string overFile = options.overFile.empty() ? options.defaultFile : options.overFile;
    b->over_ = makeLook(b.get(), options.sheet, over, overFile, options.width, options.height);
    if (b->rest_) b->name = b->rest_->name;
    if (b->over_) b->over_->isVisible = false;
    // Moved last, because the looks above still read from options.
    b->options_ = std::move(options);
    // A raw pointer, as a shared one held by the button's own listener would keep the button alive
    // for good.
    ImageButton* raw = b.get();
    b->setTouchListener([raw](const TouchEvent& e) { return raw->onTouch(e); });
    return b;
}

void ImageButton::setPressed(bool p) {
    pressed_ = p;
    // Without an over look the rest look stays visible while pressed.
    if (rest_) rest_->isVisible = !p || !over_;
    if (over_) over_->isVisible = p;
}

bool ImageButton::onTouch(const TouchEvent& e) {
    // A disabled button still consumes the touch, so it reports it as handled without calling
    // back.
    if (!enabled_) return true;
    // Keeps the button alive to the end of this method, even if a callback removes it.
    auto self = std::static_pointer_cast<ImageButton>(shared_from_this());
    Point p{e.x, e.y};
    // Only a touch that began here is followed; one sliding on from elsewhere passes by.
    if (e.phase != TouchPhase::began && e.id != touchId_) return false;
    switch (e.phase) {
    case TouchPhase::began:
        touchId_ = e.id;
        input().setFocus(this, e.id);
        setPressed(true);
        if (options_.onPress) options_.onPress(*this);
        if (options_.onEvent) options_.onEvent({ButtonEvent::Phase::began, this});
        return true;
    case TouchPhase::moved:
        // The look follows the finger: sliding off shows the rest look, sliding back shows the
        // pressed one.
        setPressed(hitTest(p));
        if (options_.onEvent) options_.onEvent({ButtonEvent::Phase::moved, this});
        return true;
    case TouchPhase::ended: {
        // The touch is forgotten and the focus returned before any callback runs, so a callback
        // finds the button at rest.
        touchId_ = -1;
        bool inside = hitTest(p);
        setPressed(false);
        input().setFocus(nullptr, e.id);
        // A release outside calls neither callback.
        if (inside) {
            if (options_.onEvent) options_.onEvent({ButtonEvent::Phase::ended, this});
            // onEvent may have removed the button, in which case the release is dropped.
            if (options_.onRelease && !removed()) options_.onRelease(*this);
        }
        return true;
    }
    case TouchPhase::cancelled:
        touchId_ = -1;
        setPressed(false);
        input().setFocus(nullptr, e.id);
        if (options_.onEvent) options_.onEvent({ButtonEvent::Phase::cancelled, this});
        return true;
    }
    return true;
}

// ---- Switch ------------------------------------------------------------------------

std::shared_ptr<Switch> newSwitch(Group* parent, SwitchOptions options) {
    struct S : Switch {};
    auto s = std::make_shared<S>();
    (parent ? parent : &stage())->insert(s);
    s->x = options.x;
    s->y = options.y;
    s->on_ = makeLook(s.get(), options.sheet, options.frameOn, "", options.width, options.height);
    s->off_ = makeLook(s.get(), options.sheet, options.frameOff, "", options.width, options.height);
    s->options_ = std::move(options);
    // setState calls no callback, so the initial state is not reported as a user's change.
    s->setState(s->options_.initialSwitchState);
    Switch* raw = s.get();
    s->setTouchListener([raw](const TouchEvent& e) { return raw->onTouch(e); });
    return s;
}

void Switch::setState(bool isOn) {
    isOn_ = isOn;
    if (on_) on_->isVisible = isOn;
    if (off_) off_->isVisible = !isOn;
}

bool Switch::onTouch(const TouchEvent& e) {
    auto self = shared_from_this();
    // A touch that did not begin on this switch is passed by.
    if (e.phase != TouchPhase::began && e.id != touchId_) return false;
    if (e.phase == TouchPhase::began) {
        touchId_ = e.id;
        input().setFocus(this, e.id);
    } else if (e.phase == TouchPhase::ended) {
        touchId_ = -1;
        input().setFocus(nullptr, e.id);
        if (hitTest({e.x, e.y})) {
            // Flipped before the callback, which therefore receives the new state.
            setState(!isOn_);
            if (options_.onRelease) options_.onRelease(*this, isOn_);
        }
    } else if (e.phase == TouchPhase::cancelled) {
        touchId_ = -1;
        input().setFocus(nullptr, e.id);
    }
    return true;
}

// ---- TableView ---------------------------------------------------------------------

namespace {
constexpr float kDragThreshold = 6;  // units before a press becomes a drag
// A glide at 1 unit per ms stops after about 400 ms, having covered about 200 units.
constexpr float kFriction = 0.0025f; // velocity lost per ms, units/ms²
} // namespace

std::shared_ptr<TableView> newTableView(Group* parent, TableViewOptions options) {
    struct T : TableView {};
    auto t = std::make_shared<T>();
    (parent ? parent : &stage())->insert(t);
    t->x = options.left;
    t->y = options.top;
    t->options_ = std::move(options);
    t->background_ = newRect(t.get(), t->options_.width / 2, t->options_.height / 2, t->options_.width,
                             t->options_.height);
    t->background_->setFillColor(t->options_.backgroundColor);
    t->background_->isVisible = !t->options_.hideBackground;
    t->background_->isHitTestable = true;
    t->content_ = newGroup(t.get());
    t->setMask(Group::Mask{"", t->options_.width, t->options_.height});
    // The view's origin is its top left corner, so the mask is centred at half the size.
    t->maskX = t->options_.width / 2;
    t->maskY = t->options_.height / 2;
    TableView* raw = t.get();
    t->setTouchListener([raw](const TouchEvent& e) { return raw->onTouch(e); });
    // Weak, so that the frame task doesn't keep the view alive; it returns false once the view is
    // gone or removed.
    std::weak_ptr<TableView> weak = t;
    runtime().addFrameTask([weak](double now) {
        auto tv = weak.lock();
        if (!tv || tv->removed()) return false;
        tv->update(now);
        return true;
    });
    return t;
}

// Tests the view's own rectangle, edges included, in local coordinates. Rows scrolled beyond it
// therefore don't widen the touch area.
bool TableView::hitTest(Point content) const {
    Affine inv = contentMatrix().inverse();
    Point l = inv.apply(content);
    return l.x >= 0 && l.y >= 0 && l.x <= options_.width && l.y <= options_.height;
}

void TableView::insertRow(RowOptions o) {
    TableRow r;
    // Row numbers start at 1, which leaves 0 to mean no row in pressed_.
    r.index = numRows() + 1;
    r.height = o.rowHeight;
    r.rowColor = o.rowColor;
    r.overColor = o.overColor;
    r.lineColor = o.lineColor;
    rows_.push_back(std::move(r));
    layout();
}

void TableView::deleteAllRows() {
    // Dropping the row records alone would leave their views in the content group, so these are
    // removed first.
    for (auto& r : rows_)
        if (r.view) r.view->removeSelf();
    rows_.clear();
    pressed_ = 0;
    offset_ = 0;
    velocity_ = 0;
    layout();
}

// Takes the 1-based row number; null when it is out of range.
const TableRow* TableView::row(int index) const {
    if (index < 1 || index > numRows()) return nullptr;
    return &rows_[static_cast<std::size_t>(index - 1)];
}

float TableView::contentHeight() const {
    float h = 0;
    for (auto& r : rows_) h += r.height;
    return h;
}

// Ten rows of 50 in a view 300 high give 200. Content shorter than the view gives 0, which keeps
// the clamp in scrollTo valid.
float TableView::maxOffset() const { return std::max(0.0f, contentHeight() - options_.height); }

void TableView::scrollTo(float offset) {
    offset_ = std::clamp(offset, 0.0f, maxOffset());
    layout();
}

// Walks the rows from the top, summing heights, and brings the views in line with offset_. With
// rows of 50, a view 300 high and an offset of 120, rows 3 (100 to 150) to 9 (400 to 450) have
// views.
void TableView::layout() {
    content_->y = -offset_;
    float top = 0;
    for (auto& r : rows_) {
        float bottom = top + r.height;
        // A row whose edge only touches the view's edge is not in sight.
        bool inSight = bottom > offset_ && top < offset_ + options_.height;
        if (inSight && !r.rendered) {
            r.view = newGroup(content_.get());
            r.view->y = top;
            // An over colour alone also needs the rectangle, or setPressedRow would have nothing
            // to paint.
            if (r.rowColor.a > 0 || r.overColor.a > 0) {
                r.background = newRect(r.view.get(), options_.width / 2, r.height / 2, options_.width, r.height);
                // A row can return to sight while pressed, so its colour is chosen here as well.
                bool over = r.index == pressed_ && r.overColor.a > 0;
                r.background->setFillColor(over ? r.overColor : r.rowColor);
            }
            if (r.lineColor.a > 0) {
                // Half a unit above the bottom edge keeps the stroke of width 1 inside the row: in
                // a row of 50 it covers 49 to 50.
                auto line = newLine(r.view.get(), 0, r.height - 0.5f, options_.width, r.height - 0.5f);
                line->setStrokeColor(r.lineColor);
                line->strokeWidth = 1;
                line->roundCaps = false;
            }
            // Set before the callback, so a layout it triggers, for example by scrolling, doesn't
            // build this row twice.
            r.rendered = true;
            if (options_.onRowRender) options_.onRowRender(r);
        } else if (!inSight && r.rendered) {
            // Rows out of sight are dropped and rendered again when they return.
            if (r.view) r.view->removeSelf();
            // The row holds its own references, which must go too for the removed objects to be
            // freed.
            r.view.reset();
            r.background.reset();
            r.rendered = false;
        }
        top = bottom;
    }
}

// Adds the offset to the local y and finds the row spanning it. With rows of 50 and an offset of
// 120, a local y of 40 becomes 160, which is row 4. A shared edge belongs to the lower row; null
// above the first or below the last.
TableRow* TableView::rowAt(Point content) {
    float y = contentToLocal(content).y + offset_, top = 0;
    for (auto& r : rows_) {
        if (y >= top && y < top + r.height) return &r;
        top += r.height;
    }
    return nullptr;
}

// Index 0 clears the press. Rows without a view have no background and are skipped; layout picks
// their colour when they return.
void TableView::setPressedRow(int index) {
    if (pressed_ == index) return;
    auto paint = [this](int i, bool over) {
        if (i < 1 || i > numRows()) return;
        TableRow& r = rows_[static_cast<std::size_t>(i - 1)];
        if (r.background && r.overColor.a > 0) r.background->setFillColor(over ? r.overColor : r.rowColor);
    };
    paint(pressed_, false);
    pressed_ = index;
    paint(pressed_, true);
}

bool TableView::onTouch(const TouchEvent& e) {
    auto self = shared_from_this();
    switch (e.phase) {
    case TouchPhase::began: {
        input().setFocus(this, e.id);
        dragging_ = true;
        moved_ = false;
        // Touching the list stops a glide.
        velocity_ = 0;
        dragStartY_ = lastY_ = e.y;
        dragStartOffset_ = offset_;
        lastTime_ = e.time;
        TableRow* r = rowAt({e.x, e.y});
        setPressedRow(r ? r->index : 0);
        return true;
    }
    case TouchPhase::moved: {
        if (!dragging_) return true;
        // Once past the threshold the touch remains a drag, even if the finger returns to its
        // start.
        if (std::fabs(e.y - dragStartY_) > kDragThreshold) moved_ = true;
        if (moved_) {
            setPressedRow(0);
            // At least 1 ms, so two events with the same time don't divide by zero. A finger
            // moving up gives a positive velocity, which raises the offset.
            double dt = std::max(1.0, e.time - lastTime_);
            velocity_ = static_cast<float>((lastY_ - e.y) / dt);
            // Measured from the start of the drag, so clamping at an edge adds up no error: begun
            // at y 200 with offset 50, a finger at 180 gives 70.
            scrollTo(dragStartOffset_ + (dragStartY_ - e.y));
        }
        lastY_ = e.y;
        lastTime_ = e.time;
        return true;
    }
    case TouchPhase::ended:
    case TouchPhase::cancelled: {
        input().setFocus(nullptr, e.id);
        dragging_ = false;
        setPressedRow(0);
        // Only a touch that ended without becoming a drag counts as a tap; the row is the one
        // under the release point.
        if (!moved_ && e.phase == TouchPhase::ended && options_.onRowTouch) {
            if (TableRow* r = rowAt({e.x, e.y})) options_.onRowTouch(*r);
        }
        // After a drag the last velocity is kept, and update glides on with it.
        if (!moved_) velocity_ = 0;
        // The first glide step is timed from the release.
        lastUpdate_ = e.time;
        return true;
    }
    }
    return true;
}

void TableView::update(double nowMs) {
    if (dragging_ || velocity_ == 0) {
        // Keeps the clock current while nothing glides, so the next glide doesn't start with one
        // long step.
        lastUpdate_ = nowMs;
        return;
    }
    double dt = nowMs - lastUpdate_;
    lastUpdate_ = nowMs;
    if (dt <= 0) return;
    float before = offset_;
    scrollTo(offset_ + velocity_ * static_cast<float>(dt));
    float decay = kFriction * static_cast<float>(dt);
    // Stops when friction would reverse the motion or when an edge held the offset. A step of 16
    // ms takes off 0.04, so 1 becomes 0.96 and 0.03 becomes 0.
    if (std::fabs(velocity_) <= decay || offset_ == before) velocity_ = 0;
    else velocity_ -= std::copysign(decay, velocity_);
}

} // namespace engine
