// docs/server.md's table of options is the option table's own: a changed option
// fails here until the page is regenerated (HF_WRITE_DOCS=1 rewrites it).
#include "server/Options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Cuts out the text between two marker lines of the page and compares it with what
// optionsMarkdown() returns. In writing mode it puts that text in the gap instead and leaves the
// rest of the page as it was.
constexpr const char* kBegin =
    "<!-- options: generated from server/Options.cpp, see tests/server/OptionsDocTest.cpp -->\n";
constexpr const char* kEnd = "<!-- end of options -->\n";

TEST(OptionsDoc, ServerPageCarriesTheOptionTable) {
    const std::string path = std::string(HF_TEST_SRC_DIR) + "/docs/server.md";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    const auto begin = page.find(kBegin);
    const auto end = page.find(kEnd);
    ASSERT_NE(begin, std::string::npos) << path << " lacks the line " << kBegin;
    ASSERT_NE(end, std::string::npos) << path << " lacks the line " << kEnd;
    ASSERT_LT(begin, end);
    // The span starts after the begin marker, newline included, and stops at the first byte of the
    // end marker, so both markers outlive a rewrite and the next run finds them again.
    const auto from = begin + std::string(kBegin).size();
    const std::string wanted = hf::server::optionsMarkdown();
    // No other value than 1 rewrites; a rewriting run returns without comparing.
    if (const char* write = std::getenv("HF_WRITE_DOCS"); write && std::string(write) == "1") {
        page.replace(from, end - from, wanted);
        std::ofstream(path, std::ios::binary) << page;
        return;
    }
    EXPECT_EQ(page.substr(from, end - from), wanted)
        << path << " is out of step with the option table; regenerate it with\n"
        << "  HF_WRITE_DOCS=1 build/server_tests --gtest_filter=OptionsDoc.*";
}

} // namespace
