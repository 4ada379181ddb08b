#pragma once
// The display list: a tree of display objects drawn back to front.
//
// Errors: a factory whose file or font cannot be loaded returns nullptr after
// one console line (the game draws nothing in its place and goes on); a child
// index out of range gives nullptr. Nothing throws.
//
// Every object has a position (x, y) in its parent group, a rotation in degrees
// clockwise, scales, an alpha and anchors. Objects own their children through
// shared pointers; game code holds shared pointers too (handles). Removing an
// object detaches it and marks it, and its children, removed: a removed object is
// never drawn, hit or ticked again, and a tween or timer aimed at it does nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Geometry.h"
#include "engine/ImageSheet.h"
#include "engine/Physics.h"

namespace engine {

class Group;
class Canvas;
class PhysicsBody;
struct TouchEvent;
struct CollisionEvent;
class Json;

// A listener returns true to take the touch.
using TouchListener = std::function<bool(const TouchEvent&)>;
using CollisionListener = std::function<void(const CollisionEvent&)>;

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    float x = 0, y = 0;
    float rotation = 0; // degrees, clockwise
    float xScale = 1, yScale = 1;
    float alpha = 1;
    float anchorX = 0.5f, anchorY = 0.5f;
    bool isVisible = true;
    // Receives touches even while invisible or fully transparent.
    bool isHitTestable = false;
    // A tag the game can read back from a contact's other object.
    std::string type;

    virtual std::string_view kind() const = 0;
    // Frame, sequence or text shown, for the driver's dump.
    virtual std::string dumpName() const { return {}; }

    // Size of the object's own box in local units, before scaling.
    virtual float width() const { return 0; }
    virtual float height() const { return 0; }
    // Whether anchors move the box (groups and lines draw from their origin).
    virtual bool usesAnchor() const { return true; }
    // The object's own box in box space: (0, 0, width, height), except for shapes
    // that reach left of or above their origin (lines).
    virtual Rect localBox() const { return {0, 0, width(), height()}; }

    Group* parent() const { return parent_; }
    bool removed() const { return removed_; }
    // Detaches from the parent and marks this object and its children removed.
    // Safe to call on an object that has no parent or is already removed.
    void removeSelf();

    void translate(float dx, float dy) {
        x += dx;
        y += dy;
    }
    void scale(float sx, float sy) {
        xScale *= sx;
        yScale *= sy;
    }
    void rotate(float degrees) { rotation += degrees; }
    void toFront();
    void toBack();

    // Transform from this object's box space (origin at the box's top-left,
    // anchor applied) to its parent's space, and to content space.
    Affine localMatrix() const;
    Affine contentMatrix() const;
    Point localToContent(Point p) const;
    Point contentToLocal(Point p) const;
    // The object's position (x, y) in content coordinates.
    Point contentPosition() const;
    // Axis-aligned bounds of the object's box in content coordinates.
    Rect contentBounds() const;

    // Touch: a listener here makes the object hit-testable.
    void setTouchListener(TouchListener listener) { touch_ = std::move(listener); }
    bool hasTouchListener() const { return static_cast<bool>(touch_); }
    bool dispatchTouch(const TouchEvent& e) { return touch_ ? touch_(e) : false; }
    // Whether a content point falls inside the object (its box, or for a group,
    // any visible child).
    virtual bool hitTest(Point content) const;

    // Physics: the body attached to this object, if any.
    PhysicsBody* body() const { return body_.get(); }
    // For the physics backend: store or take the object's body.
    void attachBody(std::unique_ptr<PhysicsBody> body);
    std::unique_ptr<PhysicsBody> detachBody();
    void setCollisionListener(CollisionListener listener) { collision_ = std::move(listener); }
    const CollisionListener& collisionListener() const { return collision_; }

    // Objects the renderer does not know draw themselves; m maps local units to
    // window pixels, alpha includes the ancestors'.
    virtual void drawCustom(Canvas&, const Affine& /*m*/, float /*alpha*/) const {}
    virtual bool customDrawn() const { return false; }

    // Effective alpha including every ancestor's.
    float effectiveAlpha() const;
    bool effectivelyVisible() const;

protected:
    DisplayObject() = default;
    virtual void onRemoved() {}

private:
    friend class Group;
    void markRemoved();

    Group* parent_ = nullptr;
    bool removed_ = false;
    TouchListener touch_;
    CollisionListener collision_;
    std::unique_ptr<PhysicsBody> body_;
};

using DisplayObjectPtr = std::shared_ptr<DisplayObject>;

class Group : public DisplayObject {
public:
    std::string_view kind() const override { return "group"; }
    bool usesAnchor() const override { return false; }
    float width() const override;
    float height() const override;

    // Appends (or moves) the object to the top of this group.
    void insert(const DisplayObjectPtr& child);
    // Inserts at position index (1-based, clamped).
    void insert(int index, const DisplayObjectPtr& child);
    // Removes a child (and marks it removed).
    void remove(DisplayObject* child);
    // Removes the child at position index (1-based); no-op when out of range.
    void remove(int index);
    int numChildren() const { return static_cast<int>(children_.size()); }
    // 1-based; nullptr when out of range.
    DisplayObject* child(int index) const;
    const std::vector<DisplayObjectPtr>& children() const { return children_; }
    int indexOf(const DisplayObject* child) const; // 1-based, 0 when absent

    bool hitTest(Point content) const override;

    // Content bounds of every visible descendant's box, in this group's space.
    std::optional<Rect> localContentBounds() const;

    // Clips drawing of this group's content to the mask image's bounds (the mask
    // image placed at maskX, maskY in the group, scaled).
    struct Mask {
        std::string file;
        float width = 0, height = 0;
    };
    void setMask(std::optional<Mask> mask) { mask_ = std::move(mask); }
    const std::optional<Mask>& mask() const { return mask_; }
    float maskX = 0, maskY = 0, maskScaleX = 1, maskScaleY = 1;

protected:
    void onRemoved() override;

private:
    friend class DisplayObject;
    void detach(DisplayObject* child);
    std::vector<DisplayObjectPtr> children_;
    std::optional<Mask> mask_;
};

using GroupPtr = std::shared_ptr<Group>;

// Shapes with a fill and a stroke.
class ShapeObject : public DisplayObject {
public:
    void setFillColor(float r, float g, float b, float a = 1) { fill = Color{r, g, b, a}; }
    void setFillColor(Color c) { fill = c; }
    void setStrokeColor(float r, float g, float b, float a = 1) { stroke = Color{r, g, b, a}; }
    void setStrokeColor(Color c) { stroke = c; }
    Color fill{1, 1, 1, 1};
    Color stroke{1, 1, 1, 1};
    float strokeWidth = 0;
};

class Circle : public ShapeObject {
public:
    explicit Circle(float r) : radius(r) {}
    std::string_view kind() const override { return "circle"; }
    float width() const override { return 2 * radius; }
    float height() const override { return 2 * radius; }
    float radius;
};

class RectShape : public ShapeObject {
public:
    RectShape(float w, float h, float cornerRadius = 0) : w(w), h(h), cornerRadius(cornerRadius) {}
    std::string_view kind() const override { return cornerRadius > 0 ? "roundedRect" : "rect"; }
    float width() const override { return w; }
    float height() const override { return h; }
    float w, h, cornerRadius;
};

// A polyline; its points are relative to its origin (x, y), which is the first point.
class Line : public DisplayObject {
public:
    std::string_view kind() const override { return "line"; }
    bool usesAnchor() const override { return false; }
    float width() const override;
    float height() const override;
    Rect localBox() const override;
    void append(float px, float py) { points.push_back({px - x, py - y}); }
    void setStrokeColor(float r, float g, float b, float a = 1) { stroke = Color{r, g, b, a}; }
    void setStrokeColor(Color c) { stroke = c; }
    std::vector<Point> points; // relative to (x, y); points[0] is (0, 0)
    Color stroke{1, 1, 1, 1};
    float strokeWidth = 1;
    bool roundCaps = true;
};

// An image from a file, or one frame of an image sheet.
class Image : public DisplayObject {
public:
    std::string_view kind() const override { return "image"; }
    std::string dumpName() const override { return name; }
    float width() const override { return w; }
    float height() const override { return h; }
    void setFillColor(float r, float g, float b, float a = 1) { tint = Color{r, g, b, a}; }

    std::string name;                  // file or frame name, for the dump
    std::string file;                  // when drawn from a file
    std::shared_ptr<ImageSheet> sheet; // when drawn from a sheet
    int frameIndex = 0;
    float w = 0, h = 0; // display size
    Color tint{1, 1, 1, 1};
};

struct SpriteSequence {
    std::string name;
    std::vector<int> frames; // sheet frame indices (1-based)
    double time = 0;         // ms for one pass through all frames; 0: 1000/30 per frame
    int loopCount = 0;       // 0 repeats forever
};

// A sprite plays named sequences of sheet frames on the game clock.
class Sprite : public DisplayObject {
public:
    Sprite(std::shared_ptr<ImageSheet> sheet, std::vector<SpriteSequence> sequences);
    std::string_view kind() const override { return "sprite"; }
    std::string dumpName() const override;
    float width() const override;
    float height() const override;

    void play();
    void pause();
    // Selects a sequence by name (stopped, at its first frame); unknown names are ignored.
    void setSequence(const std::string& name);
    // 1-based frame within the current sequence; setting it stops at that frame.
    int frame() const { return frame_; }
    void setFrame(int f);
    bool isPlaying() const { return playing_; }
    const std::string& sequence() const;
    int sheetFrameIndex() const;
    const std::shared_ptr<ImageSheet>& sheet() const { return sheet_; }
    // Advances the animation to game time nowMs; called by the runtime.
    void advance(double nowMs);
    // Optional name lookup for the dump: frame index -> name.
    std::function<std::string(int)> frameName;
    Color tint{1, 1, 1, 1};

private:
    std::shared_ptr<ImageSheet> sheet_;
    std::vector<SpriteSequence> sequences_;
    std::size_t current_ = 0;
    int frame_ = 1;
    bool playing_ = false;
    double startedAt_ = 0; // game time at which frame 1 of the current pass began
    int loopsDone_ = 0;
};

struct TextOptions {
    std::string text;
    float x = 0, y = 0;
    float fontSize = 16;
    bool bold = false;
    // 0: one line as wide as the text; otherwise wrapped to this width.
    float width = 0;
    enum class Align { left, center, right } align = Align::center;
};

// Text in the system font.
class Text : public DisplayObject {
public:
    explicit Text(TextOptions options);
    std::string_view kind() const override { return "text"; }
    std::string dumpName() const override { return text_; }
    float width() const override { return w_; }
    float height() const override { return h_; }
    const std::string& text() const { return text_; }
    void setText(std::string text);
    const TextOptions& options() const { return options_; }
    void setFillColor(float r, float g, float b, float a = 1) { color = Color{r, g, b, a}; }
    Color color{1, 1, 1, 1};

private:
    void measure();
    TextOptions options_;
    std::string text_;
    float w_ = 0, h_ = 0;
};

struct BitmapFont;

// Text drawn from a bitmap font (fonts/NAME.json + its atlas).
class BitmapText : public DisplayObject {
public:
    BitmapText(std::shared_ptr<const BitmapFont> font, std::string text);
    std::string_view kind() const override { return "bitmapText"; }
    std::string dumpName() const override { return text_; }
    float width() const override { return w_; }
    float height() const override { return h_; }
    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::shared_ptr<const BitmapFont>& font() const { return font_; }
    Color tint{1, 1, 1, 1};

private:
    void measure();
    std::shared_ptr<const BitmapFont> font_;
    std::string text_;
    float w_ = 0, h_ = 0;
};

// The root of everything drawn, the current context's. Objects made without a
// parent go to its top.
Group& stage();
namespace detail {
std::shared_ptr<Group> makeStage(); // for the context
}

// Factories. A null parent means the stage. Each returns the new object,
// already inserted at the top of its parent.
GroupPtr newGroup(Group* parent = nullptr);
std::shared_ptr<Circle> newCircle(Group* parent, float x, float y, float radius);
std::shared_ptr<RectShape> newRect(Group* parent, float x, float y, float w, float h);
std::shared_ptr<RectShape> newRoundedRect(Group* parent, float x, float y, float w, float h, float radius);
std::shared_ptr<Line> newLine(Group* parent, float x1, float y1, float x2, float y2);
// An image file relative to the resource root; its size is the file's pixel size
// unless w and h are given. nullptr (with a console line) when the file cannot be read.
std::shared_ptr<Image> newImage(Group* parent, const std::string& file);
std::shared_ptr<Image> newImageRect(Group* parent, const std::string& file, float w, float h);
// Pixel size of an image file relative to the resource root; nullopt when unreadable.
std::optional<Point> imageSize(const std::string& file);
// A sheet frame at its draw size (the source size of a trimmed frame), or at w × h.
std::shared_ptr<Image> newImage(Group* parent, const std::shared_ptr<ImageSheet>& sheet, int frameIndex);
std::shared_ptr<Image> newImageRect(Group* parent, const std::shared_ptr<ImageSheet>& sheet, int frameIndex, float w,
                                    float h);
std::shared_ptr<Sprite> newSprite(Group* parent, const std::shared_ptr<ImageSheet>& sheet,
                                  std::vector<SpriteSequence> sequences);
std::shared_ptr<Text> newText(Group* parent, TextOptions options);
// nullptr (with a console line) when the font cannot be loaded.
std::shared_ptr<BitmapText> newBitmapText(Group* parent, const std::string& fontName, const std::string& text);

// Writes the display tree under root as JSON (kind, name, x, y, contentX, contentY,
// rotation, xScale, yScale, alpha, isVisible, children).
Json dumpDisplay(const DisplayObject& root);

} // namespace engine
