// assetgen: draws and synthesises every asset of the game into a resource root.
//   assetgen --out DIR [--fonts DIR]               write all assets
//   assetgen --contact RES_DIR OUT_DIR [--fonts DIR] render contact sheets and screen mocks
//   assetgen --list-inputs [--fonts DIR]           print the system files it reads, one a line
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Art.h"
#include "Contact.h"
#include "Fonts.h"
#include "Icons.h"
#include "Loose.h"
#include "Promo.h"
#include "Sounds.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: assetgen --out DIR [--fonts DIR]\n"
                         "       assetgen --contact RES_DIR OUT_DIR [--fonts DIR]\n"
                         "       assetgen --list-inputs [--fonts DIR]\n");
    return 2;
}

void generate(const std::string& root) {
    namespace fs = std::filesystem;
    fs::create_directories(root + "/assets/smallgame/2048");
    // Independent jobs; each writes its own files, so running them side by side
    // does not change a byte of the output.
    std::vector<std::function<void()>> jobs = {
        [&] { art::writeSheet(art::runSheetFrames(), 2048, 2048, root + "/mySheet.png", root + "/mySheet.json"); },
        [&] {
            art::writeSheet(art::sheet2048Frames(), 1024, 1024, root + "/assets/smallgame/2048/mysheet_1.png",
                            root + "/assets/smallgame/2048/mysheet_1.json");
            for (int k : art::kArtScales)
                art::writeScaledFrames(art::sheet2048Frames(), 1024, 1024, k,
                                       root + "/assets/smallgame/2048/mysheet_1@" + std::to_string(k) + "x");
        },
        [&] {
            art::writeGaugeImages(root);
            art::writeTileMarker(root);
            art::writeParticles(root);
            art::writeBitmapFonts(root);
            art::writePromoPictures(root);
        },
        [&] { art::writeAppIcons(root); },
        [&] { snd::writeAllSounds(root); },
    };
    // The run sheet's frames at each art scale, the biggest jobs, one each.
    for (int k : art::kArtScales)
        jobs.push_back([&root, k] {
            art::writeScaledFrames(art::runSheetFrames(), 2048, 2048, k, root + "/mySheet@" + std::to_string(k) + "x");
        });
    std::vector<std::future<void>> running;
    for (auto& j : jobs) running.push_back(std::async(std::launch::async, j));
    for (auto& r : running) r.get();
}

} // namespace

int main(int argc, char** argv) {
    std::string out, contactRes, contactOut;
    bool listInputs = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else if (!std::strcmp(argv[i], "--fonts") && i + 1 < argc) art::setFontDir(argv[++i]);
        else if (!std::strcmp(argv[i], "--contact") && i + 2 < argc) {
            contactRes = argv[++i];
            contactOut = argv[++i];
        } else if (!std::strcmp(argv[i], "--list-inputs")) listInputs = true;
        else return usage();
    }
    try {
        if (listInputs) {
            for (const auto& f : art::fontFiles()) std::printf("%s\n", f.c_str());
        } else if (!out.empty()) generate(out);
        else if (!contactRes.empty()) art::writeContactSheets(contactRes, contactOut);
        else return usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "assetgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
