#include "Loose.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Art.h"

namespace art {

void writeGaugeImages(const std::string& root) {
    // Frame 216 wide around a 200-wide fill and mask (the game slides the fill
    // by its own width); all 100 high with the bar in the lowest fifth, so the
    // score drawn at the same centre stays readable above it. The marker is
    // drawn at half scale: twice the height keeps its knob on the bar.
    const std::string dir = root + "/assets/progress";
    std::filesystem::create_directories(dir);
    const struct { int piece, w, h; } pieces[] = {{1, 216, 100}, {2, 200, 100}, {3, 200, 100}, {4, 56, 200}};
    for (const auto& p : pieces) {
        const std::string png = dir + "/item_slowly_" + std::to_string(p.piece) + ".png";
        Image img(p.w, p.h);
        drawGaugePiece(img.cr(), p.piece, p.w, p.h);
        img.writePng(png);
        // Shown at about its own size: windows of scale 2 and more draw these.
        for (int k : kArtScales) {
            Image scaled(k * p.w, k * p.h);
            cairo_scale(scaled.cr(), k, k);
            drawGaugePiece(scaled.cr(), p.piece, p.w, p.h);
            scaled.writeQoi(scaledName(png, k));
        }
    }
}

void writeTileMarker(const std::string& root) {
    // The board's invisible cell marker: drawn 64 x 64 with alpha 0, so only
    // its size matters; a plain white rounded square.
    const std::string dir = root + "/assets/smallgame/2048";
    std::filesystem::create_directories(dir);
    Image img(64, 64);
    roundedRect(img.cr(), 0, 0, 64, 64, 8);
    setColor(img.cr(), hex(0xFFFFFF));
    cairo_fill(img.cr());
    img.writePng(dir + "/block1.png");
}

namespace {
void writeJson(const std::string& path, const nlohmann::ordered_json& j) {
    std::ofstream out(path, std::ios::binary);
    out << j.dump(1) << "\n";
    if (!out) throw std::runtime_error("cannot write " + path);
}
} // namespace

void writeParticles(const std::string& root) {
    std::filesystem::create_directories(root + "/particles");
    Image starImg(32, 32);
    drawStar(starImg.cr(), 32, 32);
    starImg.writePng(root + "/particles/star.png");

    // Sparkle along the checkpoint bar: emitted over the bar's whole width,
    // drifting up; started and stopped by the game.
    nlohmann::ordered_json air;
    air["maxParticles"] = 90;
    air["duration"] = -1;
    air["emissionRate"] = 70;
    air["particleLifespan"] = 0.8;
    air["particleLifespanVariance"] = 0.3;
    air["speed"] = 70;
    air["speedVariance"] = 40;
    air["angle"] = -90;
    air["angleVariance"] = 70;
    air["gravityx"] = 0;
    air["gravityy"] = 60;
    air["sourcePositionVariancex"] = 160;
    air["sourcePositionVariancey"] = 6;
    air["startColor"] = {1, 0.95, 0.5, 1};
    air["startColorVariance"] = {0, 0.05, 0.4, 0};
    air["finishColor"] = {1, 0.55, 0.9, 0};
    air["finishColorVariance"] = {0, 0.2, 0.1, 0};
    air["startParticleSize"] = 16;
    air["startParticleSizeVariance"] = 6;
    air["finishParticleSize"] = 4;
    air["finishParticleSizeVariance"] = 2;
    air["rotationStart"] = 0;
    air["rotationStartVariance"] = 180;
    air["rotationEnd"] = 0;
    air["rotationEndVariance"] = 180;
    air["textureFileName"] = "particles/star.png";
    air["blendAdditive"] = true;
    writeJson(root + "/air_stars.json", air);

    // A burst of coloured stars from one point (the menu runs it for 120 ms).
    nlohmann::ordered_json burst;
    burst["maxParticles"] = 60;
    burst["duration"] = -1;
    burst["emissionRate"] = 400;
    burst["particleLifespan"] = 0.9;
    burst["particleLifespanVariance"] = 0.25;
    burst["speed"] = 170;
    burst["speedVariance"] = 60;
    burst["angle"] = -90;
    burst["angleVariance"] = 180;
    burst["gravityx"] = 0;
    burst["gravityy"] = 220;
    burst["sourcePositionVariancex"] = 6;
    burst["sourcePositionVariancey"] = 6;
    burst["startColor"] = {1, 0.85, 0.3, 1};
    burst["startColorVariance"] = {0, 0.15, 0.7, 0};
    burst["finishColor"] = {1, 0.4, 0.8, 0};
    burst["finishColorVariance"] = {0, 0.3, 0.2, 0};
    burst["startParticleSize"] = 20;
    burst["startParticleSizeVariance"] = 8;
    burst["finishParticleSize"] = 6;
    burst["finishParticleSizeVariance"] = 3;
    burst["rotationStart"] = 0;
    burst["rotationStartVariance"] = 180;
    burst["rotationEnd"] = 360;
    burst["rotationEndVariance"] = 180;
    burst["textureFileName"] = "particles/star.png";
    burst["blendAdditive"] = true;
    writeJson(root + "/im_seeing_stars.json", burst);
}

} // namespace art
