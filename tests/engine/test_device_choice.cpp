// What the window backend looks up before it starts SDL's devices: which
// renderer a window gets, and whether there is anywhere to play sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <SDL2/SDL.h>
#include <unistd.h>

#include "engine/sdl/RendererChoice.h"
#include "engine/sdl/SoundOutput.h"

namespace {

namespace fs = std::filesystem;
using engine::sdl::RendererMode;

// Checks choices made from names, device files and environment variables. Root makes a temporary
// folder that stands in for /dev and the other system folders; tests put empty files in it and
// pass its path to the lookups, so the machine's own devices do not affect the result. Its
// destructor removes the folder again. The window test works differently: it runs SDL itself on
// the dummy video driver and looks at the renderer it gets.
class Root {
public:
    Root() {
        std::string tmpl = (fs::temp_directory_path() / "hf-devices-XXXXXX").string();
        // Aborts on failure, since a constructor cannot use the ASSERT macros and no test here can
        // go on without the folder.
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~Root() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // An empty file standing for a device node or a socket.
    void touch(const std::string& name) const {
        // A name such as dri/card0 contains a folder, which opening the file would not create.
        fs::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name) << "";
    }
    std::string path(const std::string& sub = "") const { return (path_ / sub).string(); }

private:
    fs::path path_;
};

TEST(RendererChoice, ModesByName) {
    // Starts on a value other than the first one expected, so a parser that leaves it alone is
    // noticed.
    RendererMode m = RendererMode::accelerated;
    EXPECT_TRUE(engine::sdl::parseRendererMode("auto", m));
    EXPECT_EQ(m, RendererMode::automatic);
    EXPECT_TRUE(engine::sdl::parseRendererMode("software", m));
    EXPECT_EQ(m, RendererMode::software);
    EXPECT_TRUE(engine::sdl::parseRendererMode("accelerated", m));
    EXPECT_EQ(m, RendererMode::accelerated);
    // Names must match exactly: a capital letter or a trailing space is enough to be refused.
    for (const char* bad : {"", "Auto", "opengl", "software "}) {
        EXPECT_FALSE(engine::sdl::parseRendererMode(bad, m)) << "'" << bad << "'";
        EXPECT_EQ(m, RendererMode::accelerated) << "a refused name leaves the mode alone";
    }
}

// The AMD row also contains "LLVM", so that word alone must not mark a renderer as software.
TEST(RendererChoice, SoftwareRasterizersByTheirGlNames) {
    struct Case {
        const char* name;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"SWR (LLVM 12.0.0, 256 bits)", true},
        {"GDI Generic", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl (Mesa)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine::sdl::namesSoftwareRasterizer(c.name), c.software) << "'" << c.name << "'";
}

// The by-path row creates the dri folder without a device node directly in it, so the folder's
// existence is not enough.
TEST(RendererChoice, GpuDeviceNodes) {
    struct Case {
        const char* node; // "" for none
        bool gpu;
    } cases[] = {
        {"", false},
        {"dri/by-path/pci-0000:00:02.0-render", false},
        {"dri/renderD128", true},
        {"dri/card0", true},
        {"nvidiactl", true},
        {"dxg", true},
        {"snd/pcmC0D0p", false},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so a node from an earlier row cannot be found.
        Root dev;
        if (*c.node) dev.touch(c.node);
        EXPECT_EQ(engine::sdl::gpuDeviceVisible(dev.path()), c.gpu) << "'" << c.node << "'";
    }
    Root dev;
    dev.touch("dri/renderD128");
    fs::permissions(dev.path("dri/renderD128"), fs::perms::none);
    // The superuser can open the file whatever its mode, so the expectation holds just where
    // access() really refuses.
    if (::access(dev.path("dri/renderD128").c_str(), R_OK | W_OK) != 0) {
        EXPECT_FALSE(engine::sdl::gpuDeviceVisible(dev.path())) << "a node this user may not open is no GPU";
    }
}

// On SDL's dummy video driver no accelerated renderer can be made: each mode
// ends with the software renderer, and says why.
TEST(RendererChoice, WindowsGetTheSoftwareRendererWhereNothingElseExists) {
    // SDL reads this when video starts, so it must be set first. Clearing SDL_RENDER_DRIVER keeps
    // the tester's own setting out of the choice.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("SDL_RENDER_DRIVER");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    struct Case {
        RendererMode mode;
        // Passed in and not looked up, so a row can claim a GPU on a machine without one.
        bool gpu;
        const char* reason;
    } cases[] = {
        {RendererMode::software, true, "asked for"},
        {RendererMode::automatic, false, "no GPU device"},
        {RendererMode::automatic, true, "no accelerated renderer"},
        {RendererMode::accelerated, false, "no accelerated renderer"},
    };
    for (const auto& c : cases) {
        SDL_Window* w = SDL_CreateWindow("t", 0, 0, 64, 96, 0);
        ASSERT_TRUE(w) << SDL_GetError();
        auto made = engine::sdl::makeWindowRenderer(w, c.mode, c.gpu);
        ASSERT_TRUE(made.renderer) << c.reason;
        EXPECT_TRUE(made.software) << c.reason;
        // The reason shows what decided. Automatic mode without a GPU names the missing device,
        // while accelerated mode without one still reports the missing renderer.
        EXPECT_EQ(made.reason, c.reason);
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(made.renderer, &ow, &oh);
        EXPECT_EQ(ow, 64);
        EXPECT_EQ(oh, 96);
        // The renderer belongs to the test here and goes before the window it draws to.
        SDL_DestroyRenderer(made.renderer);
        SDL_DestroyWindow(w);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// In ALSA's node names a final p means playback and c capture, so pcmC0D0c does not count, nor
// does a control node alone. The DISPLAY row shows that not just any variable counts.
TEST(SoundOutput, FoundWhereverSdlCouldOpenOne) {
    struct Case {
        const char* file;    // under the fake root ("" for none)
        const char* envName; // set to "x" ("" for none)
        bool possible;
    } cases[] = {
        {"", "", false},
        {"dev/snd/controlC0", "", false},
        {"dev/snd/pcmC0D0c", "", false}, // capture only
        {"dev/snd/pcmC0D0p", "", true},
        {"dev/dsp", "", true},
        {"run/user/1000/pulse/native", "", true},
        {"run/user/1000/pipewire-0", "", true},
        {"run/pulse/native", "", true},
        {"etc/asound.conf", "", true},
        {"home/.asoundrc", "", true},
        {"", "SDL_AUDIODRIVER", true},
        {"", "PULSE_SERVER", true},
        {"", "PIPEWIRE_REMOTE", true},
        {"", "AUDIODEV", true},
        {"", "DISPLAY", false},
    };
    for (const auto& c : cases) {
        Root root;
        if (*c.file) root.touch(c.file);
        // Stands for the process environment, so a PULSE_SERVER set on the tester's machine has no
        // effect.
        std::map<std::string, std::string> env;
        if (*c.envName) env[c.envName] = "x";
        engine::audio::SoundPlaces p;
        p.devRoot = root.path("dev");
        p.etcRoot = root.path("etc");
        p.runRoot = root.path("run");
        p.home = root.path("home");
        p.runtimeDir = root.path("run/user/1000");
        // Returns null for an unset name, as getenv does. The pointers point into env, which must
        // stay unchanged while the lookup runs.
        p.env = [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(engine::audio::soundOutputPossible(p), c.possible) << c.file << c.envName;
    }
}

} // namespace
