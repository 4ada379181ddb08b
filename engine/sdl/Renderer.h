#pragma once
// Draws the display tree with an SDL renderer (a window's, or a software renderer
// on a surface for the headless backend).
//
// Content units are mapped to window pixels by the viewport (letterbox). Plain
// copies serve unrotated, opaque objects; rotation and per-texture alpha are used
// only where an object needs them, since both are costly in software. Pictures
// drawn axis-aligned at a steady size are copied from a copy scaled once to that
// size (TextureCache), and opaque ones without blending. Pictures, sheet
// frames and bitmap fonts are drawn from their art at the whole scale nearest
// the window's pixels per content unit (1.5 and up: 2; 2.5 and up: 3; then 4)
// where it exists, else from the nearest smaller scale that does.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/sdl/TextureCache.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;
struct SDL_Vertex;

namespace engine::sdl {

class Renderer : public Canvas {
public:
    explicit Renderer(SDL_Renderer* renderer);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears to the bar colour and draws everything under root.
    void render(const Group& root, const Viewport& viewport);

    void drawImage(const std::string& file, const Affine& m, float w, float h, Color tint, bool additive) override;
    void drawFrame(const ImageSheet& sheet, int frameIndex, const Affine& m, float w, float h, Color tint,
                   bool additive) override;
    void fillCircle(const Affine& m, float cx, float cy, float radius, Color color) override;

    SDL_Renderer* sdl() const { return renderer_; }
    // Bytes of pixels the renderer holds in textures (texts' excepted).
    std::size_t pictureBytes() const { return pictures_.bytesHeld(); }

    // Reads the files' pictures again when next drawn (TextureCache::forgetFiles).
    void forgetFiles() { pictures_.forgetFiles(); }
    // Looks again for art files that were missing (TextureCache::forgetMissingArt).
    void forgetMissingArt() { pictures_.forgetMissingArt(); }
    // Pictures read in slices between frames (TextureCache::readInSlices):
    // reading() while some wait, readSome(ms) reads for about ms.
    void readPicturesInSlices(bool on) { pictures_.readInSlices(on); }
    void leaveOutPicturesWhileReading(bool on) { pictures_.leaveOutWhileReading(on); }
    bool readingPictures() const { return pictures_.reading(); }
    bool readPictures(double ms) { return pictures_.readSome(ms); }

    // The art scale drawn at a viewport scale (1: the files themselves).
    static int artScaleFor(float viewportScale);

private:
    // A text's rendered texture; redrawn when its text or pixel size changes (the
    // other options are fixed when the text is made).
    struct TextEntry {
        std::weak_ptr<const DisplayObject> owner;
        std::string text;
        int px = 0;
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
    };

    void draw(const DisplayObject& o, const Affine& parent, float parentAlpha);
    void drawGroup(const Group& g, const Affine& m, float alpha);
    void drawImageObject(const Image& img, const Affine& m, float alpha);
    void drawSprite(const Sprite& s, const Affine& m, float alpha);
    void drawSheetFrame(const ImageSheet& sheet, int frameIndex, const Affine& m, float w, float h, Color tint,
                        float alpha, bool additive);
    void drawCircle(const Circle& c, const Affine& m, float alpha);
    void drawRect(const RectShape& r, const Affine& m, float alpha);
    void drawLine(const Line& l, const Affine& m, float alpha);
    void drawText(const Text& t, const Affine& m, float alpha);
    void drawBitmapText(const BitmapText& t, const Affine& m, float alpha);

    // Copies src (texture pixels) onto the quad (0,0)-(w,h) of m. pic, when
    // given, is the picture tex belongs to (its scaled copies and opacity).
    void copyQuad(SDL_Texture* tex, const Picture* pic, const SDL_Rect* src, const Affine& m, float w, float h,
                  Color tint, float alpha, bool additive);
    void copyPicture(const Picture* pic, const SDL_Rect* src, const Affine& m, float w, float h, Color tint,
                     float alpha, bool additive);
    void fillPolygon(const std::vector<Point>& pts, Color c, float alpha);
    void strokePolyline(const std::vector<Point>& pts, bool closed, float width, Color c, float alpha, bool caps);

    // The picture of an image file at the art scale, or the nearest smaller
    // scale there is; scale, when given, is set to the one found. rows above
    // 0: only the picture's first rows (at 1×) are needed.
    const Picture* filePicture(const std::string& file, int* scale = nullptr, int rows = 0);
    const Picture* circlePicture();
    // True when the quad (0,0)-(w,h) of m lies wholly outside the window: it
    // is not drawn, and its picture is not read for it.
    bool outsideWindow(const Affine& m, float w, float h) const;
    void pushClip(const Rect& windowRect);
    void popClip();

    SDL_Renderer* renderer_;
    TextureCache pictures_;
    std::unordered_map<const DisplayObject*, TextEntry> texts_;
    // Scratch buffers, kept between draws so drawing allocates nothing once warm.
    std::vector<Point> points_;
    std::vector<SDL_Vertex> vertices_;
    std::vector<int> indices_;
    const Picture* circle_ = nullptr;
    std::vector<Rect> clips_;
    Viewport viewport_;
    int artScale_ = 1;
};

} // namespace engine::sdl
