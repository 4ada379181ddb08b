// Where the resource root is found: the given folder, res/ beside the program,
// then the installed share folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Resources.h"
#include "server/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Builds a small folder tree in a temporary directory for each test and checks which path
// engine::findResourceRoot returns. SetUp makes the program's folder, makeRoot turns a folder into
// a resource root by writing the marker file into it, and find runs the search with that program
// folder and a relative installed folder.
class ResourceSearchTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root_ / "usr/bin"); }
    void makeRoot(const fs::path& dir) {
        fs::create_directories(dir);
        std::ofstream(dir / engine::kResourceMarker) << "png";
    }
    std::string find(const std::string& given) {
        return engine::findResourceRoot(
            {.given = given, .programDir = (root_ / "usr/bin").string(), .installedDir = "../share/holdfast"});
    }
    hf::server::test::TempDir temp_;
    // Built from temp_, so it must stay declared after it: members are initialised in declaration
    // order.
    const fs::path root_ = temp_.path();
};

TEST_F(ResourceSearchTest, BesideTheProgramThenTheShareFolderWithTheGivenOneOverBoth) {
    const std::string beside = (root_ / "usr/bin/res").string();
    const std::string shared = (root_ / "usr/share/holdfast").string();
    struct Case {
        const char* what;
        bool besideExists, sharedExists;
        std::string given, expected;
    };
    // No case creates /elsewhere, so a given path is expected back even where no marker exists.
    const std::vector<Case> cases = {
        {"build tree", true, false, "", beside},
        {"installed", false, true, "", shared},
        {"both: the build tree first", true, true, "", beside},
        {"neither: where it looked first", false, false, "", beside},
        {"given, over both", true, true, "/elsewhere", "/elsewhere"},
    };
    for (const auto& c : cases) {
        // The cases share one tree, so both candidates are removed first; a folder left by one
        // case would be found in the next.
        fs::remove_all(root_ / "usr/bin/res");
        fs::remove_all(root_ / "usr/share");
        if (c.besideExists) makeRoot(beside);
        if (c.sharedExists) makeRoot(shared);
        EXPECT_EQ(find(c.given), c.expected) << c.what;
    }
}

TEST_F(ResourceSearchTest, AFolderWithoutTheMainSheetDoesNotCount) {
    fs::create_directories(root_ / "usr/bin/res/assets");
    makeRoot(root_ / "usr/share/holdfast");
    EXPECT_EQ(find(""), (root_ / "usr/share/holdfast").string());
}

} // namespace
