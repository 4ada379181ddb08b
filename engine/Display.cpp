/*
 * Builds and keeps the tree of display objects: transforms, bounds and hit tests through chained
 * matrices, insertion and removal, sprite timing, text sizes, and a JSON dump of a subtree. A
 * group owns its children through shared pointers, while parent_ is a plain back pointer that
 * insert, detach and onRemoved keep in step with the child list. Removal is final, as insert
 * refuses an object once it is marked removed. The factories fill in an object first and then
 * place it in the given parent or, for null, on the current context's stage.
 */
#include "engine/Display.h"

#include <algorithm>
#include <cstdio>

#include "engine/BitmapFont.h"
#include "engine/Json.h"
#include "engine/Physics.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Context.h"

namespace engine {

// ---- DisplayObject ---------------------------------------------------------

DisplayObject::~DisplayObject() = default;

void DisplayObject::removeSelf() {
    if (parent_) {
        // If the tree held the last reference, this object is destroyed before the call returns,
        // so no member may be touched after it.
        parent_->remove(this);
    } else if (!removed_) {
        markRemoved();
    }
}

void DisplayObject::markRemoved() {
    if (removed_) return;
    // Set before the steps below, so that a second call made from within them returns at once.
    removed_ = true;
    // Asking only when there is a body also keeps a plain removal from making the physics world,
    // which the context creates on first use.
    if (body_) physics().removeBody(*this);
    touch_ = nullptr;
    collision_ = nullptr;
    onRemoved();
}

// A body attached earlier is destroyed by the assignment. detachBody passes ownership to the
// caller and leaves the object without one.
void DisplayObject::attachBody(std::unique_ptr<PhysicsBody> body) { body_ = std::move(body); }
std::unique_ptr<PhysicsBody> DisplayObject::detachBody() { return std::move(body_); }

void DisplayObject::toFront() {
    if (!parent_) return;
    auto self = shared_from_this();
    // Last in the list is the front: Group::hitTest asks the children from the end.
    parent_->insert(self);
}

void DisplayObject::toBack() {
    if (!parent_) return;
    auto self = shared_from_this();
    parent_->insert(1, self);
}

// The rightmost factor acts first: shift by the anchor, then scale, rotate and move to x, y. With
// a width of 100 and anchorX 0.5, the left edge is at -50 before scaling, so rotation and scale
// turn about the anchor.
Affine DisplayObject::localMatrix() const {
    Affine m = Affine::translate(x, y) * Affine::rotate(rotation) * Affine::scale(xScale, yScale);
    if (usesAnchor()) m = m * Affine::translate(-anchorX * width(), -anchorY * height());
    return m;
}

Affine DisplayObject::contentMatrix() const {
    Affine m = localMatrix();
    // Ancestors multiply from the left, nearest first, so the object's own transform acts first
    // and the root's last.
    for (const Group* p = parent_; p; p = p->parent_) m = p->localMatrix() * m;
    return m;
}

Point DisplayObject::localToContent(Point p) const { return contentMatrix().apply(p); }
Point DisplayObject::contentToLocal(Point p) const { return contentMatrix().inverse().apply(p); }

// Leaves out the object's own matrix: x, y are already a point in the parent's space, so its own
// rotation, scale and anchor do not move the result.
Point DisplayObject::contentPosition() const {
    Affine m;
    for (const Group* p = parent_; p; p = p->parent_) m = p->localMatrix() * m;
    return m.apply({x, y});
}

Rect DisplayObject::contentBounds() const {
    Affine m = contentMatrix();
    Rect b = localBox();
    // All four corners are needed, since rotation can make any of them the extreme one: a 10 by 10
    // box turned by 45 degrees covers about 14.14 by 14.14.
    Point c[4] = {m.apply({b.x, b.y}), m.apply({b.x + b.w, b.y}), m.apply({b.x, b.y + b.h}),
                  m.apply({b.x + b.w, b.y + b.h})};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const auto& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

bool DisplayObject::hitTest(Point content) const {
    Rect b = localBox();
    if (b.w <= 0 || b.h <= 0) return false;
    // The point is brought into local space, where the box is upright, so a rotated object is not
    // hit in the empty corners of its content bounds.
    Affine inv = contentMatrix().inverse();
    return b.contains(inv.apply(content));
}

// Opacity multiplies down the tree: 0.5 inside a group at 0.5 gives 0.25.
float DisplayObject::effectiveAlpha() const {
    float a = alpha;
    for (const Group* p = parent_; p; p = p->parent_) a *= p->alpha;
    return a;
}

// One hidden ancestor is enough to hide the object. Being attached to the stage is not checked, so
// a loose object can still count as visible.
bool DisplayObject::effectivelyVisible() const {
    if (removed_ || !isVisible) return false;
    for (const Group* p = parent_; p; p = p->parent_)
        if (!p->isVisible) return false;
    return true;
}

// ---- Group -----------------------------------------------------------------

void Group::insert(const DisplayObjectPtr& child) { insert(numChildren() + 1, child); }

void Group::insert(int index, const DisplayObjectPtr& child) {
    // A refused insert is silent and leaves both the child and its old parent as they were.
    if (!child || child.get() == this || child->removed_ || removed()) return;
    // Nor into one of its own descendants: that would make a loop cut off from the stage.
    for (const Group* p = parent_; p; p = p->parent_)
        if (p == child.get()) return;
    // child may refer to the very list element that detach erases, so this copy keeps the object
    // alive during the move.
    DisplayObjectPtr keep = child;
    if (child->parent_) child->parent_->detach(child.get());
    // Clamped after the detach, because a move within one group has just shortened the list: with
    // three children, index 4 becomes 3, the new end. Indexes below 1 go to the start.
    int pos = std::clamp(index, 1, numChildren() + 1);
    children_.insert(children_.begin() + (pos - 1), keep);
    child->parent_ = this;
}

// Only unlinks: the child is not marked, so insert can move it elsewhere. The erase may drop the
// last reference, which is why callers hold one of their own.
void Group::detach(DisplayObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const DisplayObjectPtr& c) { return c.get() == child; });
    if (it == children_.end()) return;
    (*it)->parent_ = nullptr;
    children_.erase(it);
}

void Group::remove(DisplayObject* child) {
    // A child of another group is left alone, even if it is a deeper descendant of this one.
    if (!child || child->parent_ != this) return;
    // Keep the object alive until it has been marked.
    DisplayObjectPtr keep = child->shared_from_this();
    detach(child);
    child->markRemoved();
}

void Group::remove(int index) {
    if (DisplayObject* c = child(index)) remove(c);
}

DisplayObject* Group::child(int index) const {
    // Indexes count from 1, and one out of range gives null, which makes remove(index) do nothing.
    if (index < 1 || index > numChildren()) return nullptr;
    return children_[static_cast<std::size_t>(index - 1)].get();
}

int Group::indexOf(const DisplayObject* c) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == c) return static_cast<int>(i) + 1;
    // 0 is no valid index, so child() answers null for it.
    return 0;
}

void Group::onRemoved() {
    // Children go with their group.
    auto children = std::move(children_);
    // The list is emptied before any child is marked, so code that runs during the marking finds a
    // group without children and cannot disturb the loop.
    children_.clear();
    for (auto& c : children) {
        c->parent_ = nullptr;
        c->markRemoved();
    }
}

// Joins the boxes of the visible children in this group's own space, going down into nested
// groups. nullopt means nothing visible, which differs from a box of size zero. Children spanning
// x 15 to 25 and 40 to 60 give x 15 and width 45.
std::optional<Rect> Group::localContentBounds() const {
    std::optional<Rect> out;
    for (const auto& c : children_) {
        if (!c->isVisible) continue;
        std::optional<Rect> r;
        if (auto g = dynamic_cast<const Group*>(c.get())) {
            auto inner = g->localContentBounds();
            // An empty rectangle here would stretch the union to the nested group's origin, so
            // such a group is skipped.
            if (!inner) continue;
            Affine m = g->localMatrix();
            // A rotated or mirrored group can swap its corners, so the upright box is taken again
            // at each level.
            Point p[4] = {m.apply({inner->x, inner->y}), m.apply({inner->x + inner->w, inner->y}),
                          m.apply({inner->x, inner->y + inner->h}),
                          m.apply({inner->x + inner->w, inner->y + inner->h})};
            float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
            for (auto& q : p) {
                x0 = std::min(x0, q.x);
                x1 = std::max(x1, q.x);
                y0 = std::min(y0, q.y);
                y1 = std::max(y1, q.y);
            }
            r = Rect{x0, y0, x1 - x0, y1 - y0};
        } else {
            Affine m = c->localMatrix();
            Rect b = c->localBox();
            Point p[4] = {m.apply({b.x, b.y}), m.apply({b.x + b.w, b.y}), m.apply({b.x, b.y + b.h}),
                          m.apply({b.x + b.w, b.y + b.h})};
            float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
            for (auto& q : p) {
                x0 = std::min(x0, q.x);
                x1 = std::max(x1, q.x);
                y0 = std::min(y0, q.y);
                y1 = std::max(y1, q.y);
            }
            r = Rect{x0, y0, x1 - x0, y1 - y0};
        }
        out = out ? out->united(*r) : *r;
    }
    return out;
}

float Group::width() const {
    // Walks the whole subtree on each call, as nothing is cached. The group's own scale is not
    // included.
    auto b = localContentBounds();
    return b ? b->w : 0;
}

float Group::height() const {
    auto b = localContentBounds();
    return b ? b->h : 0;
}

bool Group::hitTest(Point content) const {
    // Front to back, stopping at the first hit. Gaps between children do not count as the group.
    // The point stays in content coordinates, since each leaf undoes its whole matrix chain
    // itself.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if ((*it)->isVisible && (*it)->hitTest(content)) return true;
    }
    return false;
}

// ---- Line ------------------------------------------------------------------

float Line::width() const {
    // Starting from 0 counts the line's origin in: points at x 5 and 12 give a width of 12, not 7.
    // localBox and height follow the same rule and must stay in step.
    float x0 = 0, x1 = 0;
    for (auto& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
    }
    return x1 - x0;
}

Rect Line::localBox() const {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

float Line::height() const {
    float y0 = 0, y1 = 0;
    for (auto& p : points) {
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return y1 - y0;
}

// ---- Sprite ----------------------------------------------------------------

Sprite::Sprite(std::shared_ptr<ImageSheet> sheet, std::vector<SpriteSequence> sequences)
    : sheet_(std::move(sheet)), sequences_(std::move(sequences)) {
    // From here on there is at least one sequence, and each has at least one frame. The indexing,
    // the clamps and the divisions by the frame count below rely on it.
    if (sequences_.empty()) sequences_.push_back(SpriteSequence{"default", {1}, 0, 0});
    for (auto& s : sequences_)
        if (s.frames.empty()) s.frames.push_back(1);
}

const std::string& Sprite::sequence() const { return sequences_[current_].name; }

int Sprite::sheetFrameIndex() const {
    const auto& frames = sequences_[current_].frames;
    // frame_ is a position in the sequence, counted from 1, and the result is an index into the
    // sheet: frames {7, 8, 9} at position 2 give 8.
    return frames[static_cast<std::size_t>(std::clamp(frame_, 1, static_cast<int>(frames.size())) - 1)];
}

std::string Sprite::dumpName() const {
    if (frameName) return frameName(sheetFrameIndex());
    return sequence();
}

float Sprite::width() const {
    // The size is that of the frame shown now, so it can change while the animation runs.
    const SheetFrame* f = sheet_ ? sheet_->frame(sheetFrameIndex()) : nullptr;
    return f ? static_cast<float>(f->drawWidth()) : 0.f;
}

float Sprite::height() const {
    const SheetFrame* f = sheet_ ? sheet_->frame(sheetFrameIndex()) : nullptr;
    return f ? static_cast<float>(f->drawHeight()) : 0.f;
}

void Sprite::play() {
    // A sprite already playing is not restarted.
    if (playing_) return;
    playing_ = true;
    loopsDone_ = 0;
    const auto& seq = sequences_[current_];
    // time covers one whole pass: 800 ms over 8 frames is 100 ms each, so playing from frame 3
    // sets the start back by 200 ms. Without a time, a frame lasts a thirtieth of a second.
    // advance must use the same rule, or the sprite would jump on resuming.
    double per = seq.time > 0 ? seq.time / static_cast<double>(seq.frames.size()) : 1000.0 / 30.0;
    // Resume from the frame shown now.
    startedAt_ = spriteClockNow() - per * (frame_ - 1);
    // shared_from_this needs an owner, so a sprite must be held by a shared pointer before it is
    // played.
    registerAnimatedSprite(std::static_pointer_cast<Sprite>(shared_from_this()));
}

void Sprite::pause() { playing_ = false; }

// Also stops the sprite, so play must be called afterwards. An unknown name changes nothing.
void Sprite::setSequence(const std::string& name) {
    for (std::size_t i = 0; i < sequences_.size(); ++i) {
        if (sequences_[i].name == name) {
            current_ = i;
            frame_ = 1;
            playing_ = false;
            loopsDone_ = 0;
            return;
        }
    }
}

void Sprite::setFrame(int f) {
    // Clamped to the current sequence. The sprite stops here, and a later play goes on from this
    // frame.
    frame_ = std::clamp(f, 1, static_cast<int>(sequences_[current_].frames.size()));
    playing_ = false;
}

void Sprite::advance(double nowMs) {
    if (!playing_ || removed()) return;
    const auto& seq = sequences_[current_];
    int n = static_cast<int>(seq.frames.size());
    double per = seq.time > 0 ? seq.time / n : 1000.0 / 30.0;
    double elapsed = nowMs - startedAt_;
    // A clock reading before the start shows the first frame.
    if (elapsed < 0) elapsed = 0;
    // The small addition keeps a quotient such as 2.9999999999 from showing the previous frame.
    // The step comes from the total time, so late updates skip frames but build up no drift.
    long long step = static_cast<long long>(elapsed / per + 1e-9);
    long long pass = step / n;
    // With 4 frames of 100 ms and loopCount 2, step 8 at 800 ms is pass 2: the sprite stops on
    // frame 4. A loopCount of 0 or less repeats without end.
    if (seq.loopCount > 0 && pass >= seq.loopCount) {
        frame_ = n;
        playing_ = false;
        return;
    }
    // Step 5 of 4 frames is the second frame of the second pass.
    frame_ = static_cast<int>(step % n) + 1;
}

// ---- Text ------------------------------------------------------------------

Text::Text(TextOptions options) : options_(std::move(options)), text_(options_.text) { measure(); }

void Text::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    measure();
}

void Text::measure() {
    // Needs a current context. The result is kept in w_ and h_, so a change to the text must come
    // back through here.
    auto size = context().backend().measureText(text_, options_.fontSize, options_.bold, options_.width);
    // A given width wins over the measured one, even when the text is narrower.
    w_ = options_.width > 0 ? options_.width : size.x;
    h_ = size.y;
}

// ---- BitmapText ------------------------------------------------------------

BitmapText::BitmapText(std::shared_ptr<const BitmapFont> font, std::string text)
    : font_(std::move(font)), text_(std::move(text)) {
    measure();
}

void BitmapText::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    measure();
}

void BitmapText::measure() {
    w_ = font_ ? font_->measure(text_) : 0;
    // One line height, whatever the text holds. Without a font both sizes are 0.
    h_ = font_ ? static_cast<float>(font_->lineHeight) : 0;
}

// ---- Factories ---------------------------------------------------------------

std::shared_ptr<Group> detail::makeStage() {
    struct Root : Group {};
    // Not passed through place: the context calls this while its own stage pointer is still empty.
    return std::make_shared<Root>();
}

namespace {
// Keeps the concrete type for the caller. If the parent was already removed, insert refuses and
// the object comes back without a parent.
template <class T> std::shared_ptr<T> place(Group* parent, std::shared_ptr<T> obj) {
    (parent ? parent : &stage())->insert(obj);
    return obj;
}
} // namespace

GroupPtr newGroup(Group* parent) {
    struct G : Group {};
    return place<Group>(parent, std::make_shared<G>());
}

std::shared_ptr<Circle> newCircle(Group* parent, float x, float y, float radius) {
    auto c = std::make_shared<Circle>(radius);
    c->x = x;
    c->y = y;
    return place(parent, c);
}

std::shared_ptr<RectShape> newRect(Group* parent, float x, float y, float w, float h) {
    auto r = std::make_shared<RectShape>(w, h);
    r->x = x;
    r->y = y;
    return place(parent, r);
}

std::shared_ptr<RectShape> newRoundedRect(Group* parent, float x, float y, float w, float h, float radius) {
    auto r = std::make_shared<RectShape>(w, h, radius);
    r->x = x;
    r->y = y;
    return place(parent, r);
}

std::shared_ptr<Line> newLine(Group* parent, float x1, float y1, float x2, float y2) {
    auto l = std::make_shared<Line>();
    l->x = x1;
    l->y = y1;
    // Points are relative to the first end, which is the object's position: (10, 20) to (40, 60)
    // gives (0, 0) and (30, 40).
    l->points = {{0, 0}, {x2 - x1, y2 - y1}};
    return place(parent, l);
}

std::optional<Point> imageSize(const std::string& file) { return context().backend().imageSize(resourcePath(file)); }

std::shared_ptr<Image> newImage(Group* parent, const std::string& file) {
    auto info = imageSize(file);
    if (!info) {
        std::fprintf(stderr, "display: cannot read image '%s'\n", file.c_str());
        return nullptr;
    }
    return newImageRect(parent, file, static_cast<float>(info->x), static_cast<float>(info->y));
}

std::shared_ptr<Image> newImageRect(Group* parent, const std::string& file, float w, float h) {
    // The size is read only to test that the file can be used; the image takes w and h as given.
    // On failure nothing is inserted.
    if (!context().backend().imageSize(resourcePath(file))) {
        std::fprintf(stderr, "display: cannot read image '%s'\n", file.c_str());
        return nullptr;
    }
    auto img = std::make_shared<Image>();
    img->file = file;
    img->name = file;
    img->w = w;
    img->h = h;
    return place(parent, img);
}

std::shared_ptr<Image> newImage(Group* parent, const std::shared_ptr<ImageSheet>& sheet, int frameIndex) {
    const SheetFrame* f = sheet ? sheet->frame(frameIndex) : nullptr;
    if (!f) {
        std::fprintf(stderr, "display: no frame %d in sheet\n", frameIndex);
        return nullptr;
    }
    // Uses the frame's own draw size; the overload below takes any size.
    return newImageRect(parent, sheet, frameIndex, static_cast<float>(f->drawWidth()),
                        static_cast<float>(f->drawHeight()));
}

std::shared_ptr<Image> newImageRect(Group* parent, const std::shared_ptr<ImageSheet>& sheet, int frameIndex, float w,
                                    float h) {
    if (!sheet || !sheet->frame(frameIndex)) {
        std::fprintf(stderr, "display: no frame %d in sheet\n", frameIndex);
        return nullptr;
    }
    auto img = std::make_shared<Image>();
    img->sheet = sheet;
    img->frameIndex = frameIndex;
    img->name = sheetFrameName(*sheet, frameIndex);
    img->w = w;
    img->h = h;
    return place(parent, img);
}

std::shared_ptr<Sprite> newSprite(Group* parent, const std::shared_ptr<ImageSheet>& sheet,
                                  std::vector<SpriteSequence> sequences) {
    auto s = std::make_shared<Sprite>(sheet, std::move(sequences));
    if (sheet) {
        // A weak pointer, so that a copy of this function does not keep the sheet alive. Once the
        // sheet is gone the name is empty, and dumpDisplay leaves it out.
        std::weak_ptr<ImageSheet> ws = sheet;
        s->frameName = [ws](int index) {
            auto sh = ws.lock();
            return sh ? sheetFrameName(*sh, index) : std::string();
        };
    }
    return place(parent, s);
}

std::shared_ptr<Text> newText(Group* parent, TextOptions options) {
    // Read before options is moved from on the next line.
    float x = options.x, y = options.y;
    auto t = std::make_shared<Text>(std::move(options));
    t->x = x;
    t->y = y;
    return place(parent, t);
}

std::shared_ptr<BitmapText> newBitmapText(Group* parent, const std::string& fontName, const std::string& text) {
    auto font = loadBitmapFont(fontName);
    if (!font) {
        std::fprintf(stderr, "display: cannot load bitmap font '%s'\n", fontName.c_str());
        return nullptr;
    }
    return place(parent, std::make_shared<BitmapText>(font, text));
}

// ---- Dump --------------------------------------------------------------------

namespace {
// Keeps float noise out of the dump: 0.1f, about 0.1000000015 as a double, becomes 0.1.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }
} // namespace

// Describes the object and, for a group, its whole subtree in list order. Hidden children are
// included, and alpha and isVisible are the object's own values, not those combined with its
// ancestors.
Json dumpDisplay(const DisplayObject& obj) {
    Json j = Json::object();
    j["kind"] = Json(std::string(obj.kind()));
    std::string name = obj.dumpName();
    if (!name.empty()) j["name"] = Json(name);
    if (!obj.type.empty()) j["type"] = Json(obj.type);
    j["x"] = Json(round3(obj.x));
    j["y"] = Json(round3(obj.y));
    Point c = obj.contentPosition();
    j["contentX"] = Json(round3(c.x));
    j["contentY"] = Json(round3(c.y));
    j["rotation"] = Json(round3(obj.rotation));
    j["xScale"] = Json(round3(obj.xScale));
    j["yScale"] = Json(round3(obj.yScale));
    j["alpha"] = Json(round3(obj.alpha));
    j["isVisible"] = Json(obj.isVisible);
    // What the object covers on the content area, for checks that things fit.
    if (obj.width() > 0 && obj.height() > 0) {
        // Objects with no width or no height, such as a level line or an empty group, get no
        // bounds entry.
        Rect b = obj.contentBounds();
        Json box = Json::array();
        for (float v : {b.x, b.y, b.w, b.h}) box.push(Json(round3(v)));
        j["bounds"] = std::move(box);
    }
    if (auto s = dynamic_cast<const Sprite*>(&obj)) {
        j["sequence"] = Json(s->sequence());
        j["frame"] = Json(s->frame());
        j["isPlaying"] = Json(s->isPlaying());
    }
    if (auto l = dynamic_cast<const Line*>(&obj)) j["strokeWidth"] = Json(round3(l->strokeWidth));
    if (auto g = dynamic_cast<const Group*>(&obj)) {
        Json children = Json::array();
        for (const auto& c : g->children()) children.push(dumpDisplay(*c));
        j["children"] = std::move(children);
    }
    return j;
}

} // namespace engine
