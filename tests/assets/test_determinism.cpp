// The generator makes the same bytes on every run, and the resource root the
// build made is what the generator makes now.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "AssetTestUtil.h"

namespace {

namespace fs = std::filesystem;

// Turns a folder tree into a map from relative path to file bytes, so trees written in different
// places can be compared file by file. The fixture gives each test its own temp folder, and run()
// starts the generator through the shell with a subfolder of it as output. The comparison test
// feeds two such runs and the build's resource root through this function; the option test looks
// only at the exit status.
std::map<std::string, std::string> readTree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = *assettest::readFile(e.path().string());
    return files;
}

class Generator : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/hf-assetgen-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Runs the generator into a fresh folder below the test's own temp folder.
    fs::path run(const std::string& sub) {
        fs::path out = dir_ / sub;
        // The quotes keep a path with spaces in one shell argument. A failed run is recorded with
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        std::string cmd = std::string("'") + HF_TEST_ASSETGEN + "' --out '" + out.string() + "' --fonts '" +
                          HF_TEST_DEJAVU_DIR + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    fs::path dir_;
};

TEST_F(Generator, TwoRunsWriteTheSameBytes) {
    auto a = readTree(run("a"));
    auto b = readTree(run("b"));
    // Two empty trees would also compare equal, so a minimum number of files is required first.
    ASSERT_GT(a.size(), 20u);
    // With equal counts, finding each name of a in b proves that the name sets match, so no
    // reverse pass is needed.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(bytes == b.at(name)) << name << " differs between runs";
    }
    auto built = readTree(HF_TEST_RES_DIR);
    // This goes one way only: additional files in the built root are not reported.
    for (const auto& [name, bytes] : a) {
        auto it = built.find(name);
        ASSERT_NE(it, built.end()) << name << " missing from " << HF_TEST_RES_DIR;
        EXPECT_TRUE(bytes == it->second) << name << " in the build's resources is stale";
    }
}

TEST_F(Generator, RefusesAnUnknownOption) {
    std::string cmd = std::string("'") + HF_TEST_ASSETGEN + "' --bogus 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

} // namespace
