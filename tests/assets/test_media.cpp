// Every sound, image, font and particle file that the game and its cue tables
// name: present, decodable, and fit for its use.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AssetTestUtil.h"
#include "engine/BitmapFont.h"
#include "engine/Json.h"
#include "engine/Resources.h"
#include "engine/sdl/Media.h"

namespace {

using assettest::readFile;
using assettest::res;

class Audio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Mix_Init(MIX_INIT_MP3);
        ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    }
    static void TearDownTestSuite() {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
    }
    // Decoded length in seconds, and peak level near each end (0..1).
    struct Decoded {
        double seconds = 0, headPeak = 0, tailPeak = 0, peak = 0;
    };
    static std::optional<Decoded> decode(const std::string& file) {
        Mix_Chunk* c = Mix_LoadWAV(res(file).c_str());
        if (!c) return std::nullopt;
        int freq = 0, channels = 0;
        Uint16 format = 0;
        Mix_QuerySpec(&freq, &format, &channels);
        auto* s = reinterpret_cast<const std::int16_t*>(c->abuf);
        const std::size_t n = c->alen / 2;
        Decoded d;
        d.seconds = static_cast<double>(n) / (freq * channels);
        const std::size_t edge = static_cast<std::size_t>(freq * channels * 0.00025);
        for (std::size_t i = 0; i < n; ++i) {
            double v = std::abs(s[i]) / 32768.0;
            d.peak = std::max(d.peak, v);
            if (i < edge) d.headPeak = std::max(d.headPeak, v);
            if (i + edge >= n) d.tailPeak = std::max(d.tailPeak, v);
        }
        Mix_FreeChunk(c);
        return d;
    }
};

TEST_F(Audio, EveryCueFileDecodes) {
    const struct {
        const char* file;
        double minSeconds, maxSeconds;
    } cues[] = {
        {"assets/music/Hit.wav", 0.1, 1},
        {"assets/music/Release.wav", 0.1, 1},
        {"assets/music/Level_Marker_Hit.wav", 0.2, 1.5},
        {"assets/music/Record_Marker_Hit.wav", 0.2, 2},
        {"assets/music/Button.wav", 0.03, 0.5},
        {"assets/music/badge.mp3", 0.5, 3},
        {"assets/music/chooster.mp3", 0.3, 2},
        {"assets/smallgame/2048/music/all_button.mp3", 0.03, 0.5},
        {"assets/smallgame/2048/music/square.mp3", 0.05, 0.5},
        {"assets/music/game.mp3", 20, 60},
        {"assets/smallgame/2048/music/bg.mp3", 20, 60},
    };
    for (const auto& c : cues) {
        auto d = decode(c.file);
        ASSERT_TRUE(d) << c.file << ": " << Mix_GetError();
        EXPECT_GE(d->seconds, c.minSeconds) << c.file;
        EXPECT_LE(d->seconds, c.maxSeconds) << c.file;
        EXPECT_GT(d->peak, 0.2) << c.file << " is nearly silent";
    }
}

TEST_F(Audio, MusicLoopsMeetSilenceAtTheSeam) {
    // A loop whose ends are not quiet clicks at every repeat (the encoder's
    // padding adds silence on both sides of the seam).
    for (const char* file : {"assets/music/game.mp3", "assets/smallgame/2048/music/bg.mp3"}) {
        auto d = decode(file);
        ASSERT_TRUE(d) << file;
        EXPECT_LT(d->headPeak, 0.03) << file;
        EXPECT_LT(d->tailPeak, 0.03) << file;
    }
}

TEST(WavFiles, AreSixteenBitPcmAt44100) {
    for (const char* file : {"assets/music/Hit.wav", "assets/music/Release.wav", "assets/music/Level_Marker_Hit.wav",
                             "assets/music/Record_Marker_Hit.wav", "assets/music/Button.wav"}) {
        auto data = readFile(res(file));
        ASSERT_TRUE(data && data->size() > 44) << file;
        const auto* b = reinterpret_cast<const unsigned char*>(data->data());
        auto u16 = [&](int o) { return b[o] | b[o + 1] << 8; };
        auto u32 = [&](int o) { return static_cast<std::uint32_t>(u16(o) | u16(o + 2) << 16); };
        EXPECT_EQ(data->substr(0, 4), "RIFF") << file;
        EXPECT_EQ(data->substr(8, 4), "WAVE") << file;
        EXPECT_EQ(u16(20), 1) << file << ": not PCM";
        EXPECT_EQ(u32(24), 44100u) << file;
        EXPECT_EQ(u16(34), 16) << file;
        EXPECT_EQ(u32(40) + 44, data->size()) << file << ": data size";
    }
}

class Images : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IMG_Init(IMG_INIT_PNG); }
    static void TearDownTestSuite() { IMG_Quit(); }
    static SDL_Surface* load(const std::string& file) {
        SDL_Surface* s = IMG_Load(res(file).c_str());
        if (!s) ADD_FAILURE() << file << ": " << IMG_GetError();
        return s;
    }
    // First and last rows holding a visible pixel.
    static std::pair<int, int> inkRows(SDL_Surface* s) {
        SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
        int first = -1, last = -1;
        for (int y = 0; y < c->h; ++y)
            for (int x = 0; x < c->w; ++x)
                if (static_cast<const Uint8*>(c->pixels)[y * c->pitch + x * 4 + 3] > 32) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        SDL_FreeSurface(c);
        return {first, last};
    }
};

TEST_F(Images, GaugeMarkerParticlesDecode) {
    const struct {
        const char* file;
    } files[] = {{"assets/progress/item_slowly_1.png"}, {"assets/progress/item_slowly_2.png"},
                 {"assets/progress/item_slowly_3.png"}, {"assets/progress/item_slowly_4.png"},
                 {"assets/smallgame/2048/block1.png"},  {"particles/star.png"}};
    for (const auto& f : files) {
        SDL_Surface* s = load(f.file);
        if (s) SDL_FreeSurface(s);
    }
    SDL_Surface* fill = load("assets/progress/item_slowly_3.png");
    SDL_Surface* mask = load("assets/progress/item_slowly_2.png");
    ASSERT_TRUE(fill && mask);
    // The game slides the fill by its own width behind a mask of the same width.
    EXPECT_EQ(fill->w, mask->w);
    SDL_FreeSurface(fill);
    SDL_FreeSurface(mask);
    SDL_Surface* marker = load("assets/smallgame/2048/block1.png");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->w, 64);
    EXPECT_EQ(marker->h, 64);
    SDL_FreeSurface(marker);
}

TEST_F(Images, ScoreDigitsClearTheGaugeBar) {
    // The run screen draws "game_1" at (160, 30) scaled 0.55 and centres the
    // gauge there too: the digits must end above the bar's top.
    engine::setResourceRoot(HF_TEST_RES_DIR);
    auto font = engine::parseBitmapFont(*readFile(res("fonts/game_1.json")), "fonts");
    ASSERT_TRUE(font);
    double digitsBottom = 0;
    for (char32_t c = U'0'; c <= U'9'; ++c) {
        const auto* g = font->glyph(c);
        ASSERT_TRUE(g);
        digitsBottom = std::max(digitsBottom, 30 + 0.55 * (g->yOffset + g->height - font->lineHeight / 2.0));
    }
    SDL_Surface* frame = load("assets/progress/item_slowly_1.png");
    ASSERT_TRUE(frame);
    auto [top, bottom] = inkRows(frame);
    double barTop = 30 - frame->h / 2.0 + top;
    SDL_FreeSurface(frame);
    EXPECT_LT(digitsBottom, barTop) << "digits end at y " << digitsBottom << ", bar starts at y " << barTop;
}

// Vertical span on screen of a font's digits for a text centred at cy with a scale.
std::pair<double, double> digitSpan(const engine::BitmapFont& f, double cy, double scale) {
    double top = 1e9, bottom = -1e9;
    for (char32_t c = U'0'; c <= U'9'; ++c) {
        const auto* g = f.glyph(c);
        if (!g) continue;
        top = std::min(top, cy + scale * (g->yOffset - f.lineHeight / 2.0));
        bottom = std::max(bottom, cy + scale * (g->yOffset + g->height - f.lineHeight / 2.0));
    }
    return {top, bottom};
}

TEST(Fonts, HoldTheCharactersTheScreensShow) {
    for (const char* name : {"game_1", "best_2", "this_score_1"}) {
        auto text = readFile(res(std::string("fonts/") + name + ".json"));
        ASSERT_TRUE(text) << name;
        auto font = engine::parseBitmapFont(*text, "fonts");
        ASSERT_TRUE(font) << name;
        EXPECT_EQ(font->name, name);
        EXPECT_GT(font->lineHeight, 0);
        for (char32_t c : std::u32string(U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz .,:!?-+%/")) {
            const auto* g = font->glyph(c);
            ASSERT_TRUE(g) << name << " lacks U+" << std::hex << static_cast<unsigned>(c);
            EXPECT_GT(g->xAdvance, 0) << name;
            if (c != U' ') {
                EXPECT_GT(g->width * g->height, 0) << name;
            }
        }
        // Digits share one advance, so a running score does not jitter.
        int adv = font->glyph(U'0')->xAdvance;
        for (char32_t c = U'1'; c <= U'9'; ++c) EXPECT_EQ(font->glyph(c)->xAdvance, adv) << name;
        auto atlas = res(std::string("fonts/") + font->imageFile.substr(font->imageFile.find('/') + 1));
        EXPECT_TRUE(readFile(atlas)) << atlas;
    }
}

TEST(Fonts, MenuScoresDoNotOverlap) {
    // The menu centres the best score ("best_2", 1.5) at y 122 and the last
    // score ("this_score_1", 0.75) at y 115.
    auto best = engine::parseBitmapFont(*readFile(res("fonts/best_2.json")), "fonts");
    auto last = engine::parseBitmapFont(*readFile(res("fonts/this_score_1.json")), "fonts");
    ASSERT_TRUE(best && last);
    auto [bt, bb] = digitSpan(*best, 122, 1.5);
    auto [lt, lb] = digitSpan(*last, 115, 0.75);
    EXPECT_TRUE(lb < bt || bb < lt) << "last " << lt << ".." << lb << ", best " << bt << ".." << bb;
    EXPECT_GT(lt, 0);
    // Four digits of the best score stay left of the badge button (x from 256).
    EXPECT_LT(170 + 1.5 * 4 * best->glyph(U'0')->xAdvance / 2.0, 256);
}

TEST(Particles, DescriptionsAreCompleteAndPointAtTheirTexture) {
    for (const char* file : {"air_stars.json", "im_seeing_stars.json"}) {
        auto doc = engine::Json::parseFile(res(file));
        ASSERT_TRUE(doc && doc->isObject()) << file;
        for (const char* key : {"maxParticles", "duration", "particleLifespan", "speed", "angle", "angleVariance",
                                "gravityx", "gravityy", "startParticleSize", "finishParticleSize"}) {
            const auto* v = doc->find(key);
            EXPECT_TRUE(v && v->isNumber()) << file << " " << key;
        }
        for (const char* key : {"startColor", "startColorVariance", "finishColor", "finishColorVariance"}) {
            const auto* v = doc->find(key);
            ASSERT_TRUE(v && v->isArray() && v->size() == 4) << file << " " << key;
            for (const auto& c : v->asArray())
                EXPECT_TRUE(c.asNumber(-1) >= 0 && c.asNumber(-1) <= 1) << file << " " << key;
        }
        EXPECT_GT(doc->find("maxParticles")->asNumber(), 0) << file;
        const auto* tex = doc->find("textureFileName");
        ASSERT_TRUE(tex && tex->isString()) << file;
        EXPECT_TRUE(readFile(res(tex->asString()))) << file << " texture " << tex->asString();
    }
    // The bar's sparkle spreads over the bar's width.
    auto air = engine::Json::parseFile(res("air_stars.json"));
    EXPECT_GE(air->find("sourcePositionVariancex")->asNumber(), 100);
}

} // namespace

namespace {

// The game reads sheets and font atlases from their QOI twins, band by band
// with its own decoder: both SDL_image's reading and the game's must give the
// PNG's pixels exactly.
TEST_F(Images, QoiTwinsHoldThePngPixels) {
    for (const char* stem : {"mySheet", "assets/smallgame/2048/mysheet_1", "fonts/game_1", "fonts/best_2",
                             "fonts/this_score_1", "icons/holdfast_64"}) {
        SDL_Surface* png = load(std::string(stem) + ".png");
        SDL_Surface* qoi = load(std::string(stem) + ".qoi");
        ASSERT_TRUE(png && qoi) << stem;
        SDL_Surface* a = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ABGR8888, 0);
        SDL_Surface* b = SDL_ConvertSurfaceFormat(qoi, SDL_PIXELFORMAT_ABGR8888, 0);
        ASSERT_EQ(a->w, b->w) << stem;
        ASSERT_EQ(a->h, b->h) << stem;
        int differing = 0;
        for (int y = 0; y < a->h; ++y)
            if (std::memcmp(static_cast<const Uint8*>(a->pixels) + y * a->pitch,
                            static_cast<const Uint8*>(b->pixels) + y * b->pitch, static_cast<std::size_t>(a->w) * 4))
                ++differing;
        EXPECT_EQ(differing, 0) << stem << ": rows that differ";
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ARGB8888, 0);
        int bands = 0, wrong = 0, rows = 0;
        // Each band's rows checked against the PNG's.
        const auto check = [&](int y, int n, const std::uint32_t* px) {
            ++bands;
            rows += n;
            for (int r = 0; r < n; ++r)
                if (std::memcmp(static_cast<const Uint8*>(argb->pixels) + (y + r) * argb->pitch,
                                px + static_cast<std::ptrdiff_t>(r) * argb->w, static_cast<std::size_t>(argb->w) * 4))
                    ++wrong;
        };
        const bool read = engine::sdl::decodeQoiBands(
            res(std::string(stem) + ".qoi"), 37, [&](int w, int h) { return w == argb->w && h == argb->h; }, check);
        EXPECT_TRUE(read) << stem;
        EXPECT_EQ(rows, argb->h) << stem;
        EXPECT_EQ(bands, (argb->h + 36) / 37) << stem;
        EXPECT_EQ(wrong, 0) << stem << ": rows the game's decoder got wrong";
        // Only the first rows, as for a font atlas whose top rows hold the glyphs drawn.
        const int limit = std::min(argb->h, 50);
        rows = wrong = 0;
        EXPECT_TRUE(engine::sdl::decodeQoiBands(
            res(std::string(stem) + ".qoi"), 37, [&](int, int) { return true; }, check, limit))
            << stem;
        EXPECT_EQ(rows, limit) << stem << ": rows decoded with a limit";
        EXPECT_EQ(wrong, 0) << stem << ": rows wrong with a limit";
        // Whole, into a surface of its own (as the window's icon is read).
        const engine::sdl::SurfacePtr whole = engine::sdl::readQoi(res(std::string(stem) + ".qoi"));
        ASSERT_TRUE(whole) << stem;
        ASSERT_EQ(whole->format->format, SDL_PIXELFORMAT_ARGB8888) << stem;
        ASSERT_EQ(whole->w, argb->w) << stem;
        ASSERT_EQ(whole->h, argb->h) << stem;
        wrong = 0;
        for (int y = 0; y < argb->h; ++y)
            if (std::memcmp(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch,
                            static_cast<const Uint8*>(whole->pixels) + y * whole->pitch,
                            static_cast<std::size_t>(argb->w) * 4))
                ++wrong;
        EXPECT_EQ(wrong, 0) << stem << ": rows wrong in the whole surface";
        for (SDL_Surface* s : {png, qoi, a, b, argb}) SDL_FreeSurface(s);
    }
}

} // namespace

namespace {

// Mean difference per channel (premultiplied, 0..255) between a w × h
// rectangle of one picture and the same rectangle of its art at scale k
// averaged over k × k pixels. Both in ABGR8888.
double meanDifference(SDL_Surface* one, SDL_Rect r, SDL_Surface* scaled, int k) {
    auto px = [](SDL_Surface* s, int x, int y) {
        const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
        const double a = p[3] / 255.0;
        return std::array<double, 4>{p[0] * a, p[1] * a, p[2] * a, static_cast<double>(p[3])};
    };
    double sum = 0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            const auto a = px(one, r.x + x, r.y + y);
            std::array<double, 4> b{};
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx) {
                    const auto q = px(scaled, k * x + dx, k * y + dy);
                    for (int c = 0; c < 4; ++c) b[c] += q[c] / (k * k);
                }
            for (int c = 0; c < 4; ++c) sum += std::abs(a[c] - b[c]);
        }
    return sum / (4.0 * r.w * r.h);
}

SDL_Surface* abgr(SDL_Surface* s) {
    SDL_Surface* c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0) : nullptr;
    SDL_FreeSurface(s);
    return c;
}

// Windows of scale 2 and more draw the art made at scales 2, 3 and 4: every
// sheet frame and every font atlas and gauge picture has it, of exactly that
// many times the size, and it is the same picture (averaged back to the
// original size it differs by a few levels at the edges only).
TEST_F(Images, ArtAtScalesTwoToFourIsThePicturesScaled) {
    // Most frames differ by under 1.5 levels; the colour bar's cells, whose
    // hard steps fall inside a pixel at one size and on its edge at the
    // other, by 7. Another frame's picture would differ by tens.
    constexpr double kMeanLevels = 8;
    for (int k : {2, 3, 4}) {
        const std::string at = "@" + std::to_string(k) + "x";
        for (const char* stem : {"mySheet", "assets/smallgame/2048/mysheet_1"}) {
            const auto cat = engine::loadFrameCatalogue(res(std::string(stem) + ".json"));
            ASSERT_TRUE(cat) << stem;
            SDL_Surface* sheet = abgr(load(std::string(stem) + ".png"));
            ASSERT_TRUE(sheet) << stem;
            const auto& frames = cat->sheet.frames;
            std::size_t files = 0;
            for (const auto& e : std::filesystem::directory_iterator(res(stem + at))) files += e.is_regular_file();
            EXPECT_EQ(files, frames.size()) << stem << at << ": one picture a frame";
            double worst = 0;
            std::string worstName;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const std::string name = stem + at + "/" + std::to_string(i + 1) + ".qoi";
                SDL_Surface* big = abgr(load(name));
                ASSERT_TRUE(big) << name;
                const auto& f = frames[i];
                EXPECT_EQ(big->w, k * f.width) << name;
                EXPECT_EQ(big->h, k * f.height) << name;
                if (big->w == k * f.width && big->h == k * f.height) {
                    const double d = meanDifference(sheet, {f.x, f.y, f.width, f.height}, big, k);
                    if (d > worst) worst = d, worstName = name;
                }
                SDL_FreeSurface(big);
            }
            EXPECT_LE(worst, kMeanLevels) << worstName;
            SDL_FreeSurface(sheet);
        }
        for (const char* stem :
             {"fonts/game_1", "fonts/best_2", "fonts/this_score_1", "assets/progress/item_slowly_1",
              "assets/progress/item_slowly_2", "assets/progress/item_slowly_3", "assets/progress/item_slowly_4"}) {
            SDL_Surface* one = abgr(load(std::string(stem) + ".png"));
            SDL_Surface* big = abgr(load(stem + at + ".qoi"));
            ASSERT_TRUE(one && big) << stem << at;
            EXPECT_EQ(big->w, k * one->w) << stem << at;
            EXPECT_EQ(big->h, k * one->h) << stem << at;
            if (big->w == k * one->w && big->h == k * one->h) {
                EXPECT_LE(meanDifference(one, {0, 0, one->w, one->h}, big, k), kMeanLevels) << stem << at;
            }
            SDL_FreeSurface(one);
            SDL_FreeSurface(big);
        }
    }
}

} // namespace
