// Serving the built browser game from its folder, and nothing outside it.
#include "server/WebFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace hf::server {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Words instead of enum numbers in failure messages. The switch has no default, so a compiler that
// checks enum switches can point out an enumerator added later.
const char* nameOf(WebLookup r) {
    switch (r) {
    case WebLookup::found: return "found";
    case WebLookup::badPath: return "badPath";
    case WebLookup::missing: return "missing";
    case WebLookup::notServed: return "notServed";
    }
    return "?";
}

// Replaces the content of an existing file. The temporary stream closes at the end of the
// statement, so the bytes can be read by the next one.
void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// The game's folder inside a temporary folder, with a secret beside it.
class WebFilesTest : public ::testing::Test {
protected:
    // Each file holds its own marker text, so the bytes of an answer tell which file was picked.
    // The .gz and .zst twins are not really packed; the tests compare them as they are.
    void SetUp() override {
        // Also makes the game folder itself, and has to come first because write() creates no
        // folders.
        fs::create_directories(game() / "res" / "fonts");
        write(game() / "index.html", "PAGE");
        write(game() / "holdfast.js", "SCRIPT");
        write(game() / "holdfast.js.gz", "GZ-SCRIPT");
        write(game() / "holdfast.js.zst", "ZST-SCRIPT");
        write(game() / "holdfast.wasm.gz", "GZ-WASM");
        write(game() / "holdfast.wasm", "WASM");
        write(game() / "res" / "fonts" / "a.png", "PNG");
        write(game() / "notes.exe", "EXE");
        write(dir / "secret.txt", "SECRET");
        // The names of both links are harmless as text; only a look at the file system shows that
        // they lead out of the folder.
        fs::create_symlink(dir / "secret.txt", game() / "link.txt");
        fs::create_directory_symlink(dir.path(), game() / "up");
        fs::create_directory(game() / "folder.js");
        ::mkfifo((game() / "pipe.js").c_str(), 0600);
    }
    fs::path game() const { return dir / "game"; }

    TempDir dir;
};

// badPath is decided by the text of the path: "/notes.exe" exists and still gets it, and so does
// the ten-part path, though none of it exists. notServed is for well-formed paths that lead
// through a link or to something other than a plain file. pipe.js has no writer, so an open that
// waits for one would hang this test.
TEST_F(WebFilesTest, FindsFilesByPathWithTheirTypesAndNothingOutside) {
    WebFiles files(game());
    struct Case {
        const char* path;
        WebLookup result;
        const char* bytes;
        const char* type;
    } cases[] = {
        {"/", WebLookup::found, "PAGE", "text/html; charset=utf-8"},
        {"/index.html", WebLookup::found, "PAGE", "text/html; charset=utf-8"},
        {"/holdfast.wasm", WebLookup::found, "WASM", "application/wasm"},
        {"/holdfast.js", WebLookup::found, "SCRIPT", "text/javascript; charset=utf-8"},
        {"/res/fonts/a.png", WebLookup::found, "PNG", "image/png"},
        {"/absent.js", WebLookup::missing, "", ""},
        {"/res/absent/a.png", WebLookup::missing, "", ""},
        {"/notes.exe", WebLookup::badPath, "", ""},
        {"/../secret.txt", WebLookup::badPath, "", ""},
        {"/res/../../secret.txt", WebLookup::badPath, "", ""},
        {"/%2e%2e/secret.txt", WebLookup::badPath, "", ""},
        {"/..%2Fsecret.txt", WebLookup::badPath, "", ""},
        {"//etc/passwd.txt", WebLookup::badPath, "", ""},
        {"/res//fonts/a.png", WebLookup::badPath, "", ""},
        {"/.hidden.js", WebLookup::badPath, "", ""},
        {"/res\\fonts\\a.png", WebLookup::badPath, "", ""},
        {"holdfast.js", WebLookup::badPath, "", ""},
        {"/link.txt", WebLookup::notServed, "", ""},
        {"/up/secret.txt", WebLookup::notServed, "", ""},
        {"/folder.js", WebLookup::notServed, "", ""},
        {"/pipe.js", WebLookup::notServed, "", ""},
        {"/a/b/c/d/e/f/g/h/i/j.js", WebLookup::badPath, "", ""},
    };
    for (const auto& c : cases) {
        WebFile f = files.find(c.path, false);
        EXPECT_STREQ(nameOf(f.result), nameOf(c.result)) << c.path;
        // The bytes are dereferenced only for a file that was found.
        if (c.result != WebLookup::found) continue;
        EXPECT_EQ(*f.bytes, c.bytes) << c.path;
        EXPECT_EQ(f.contentType, c.type) << c.path;
        EXPECT_FALSE(f.gzip) << c.path;
    }
}

// With both encodings accepted the zstd twin wins; without one the choice falls to gzip, then to
// the plain file. The flags must name the twin that was sent, and at most one is set.
TEST_F(WebFilesTest, SendsATwinOnlyToClientsThatTakeIt) {
    WebFiles files(game());
    struct Case {
        const char* path;
        bool gzip, zstd;
        const char* bytes;
        bool sentGzip, sentZstd;
    } cases[] = {
        {"/holdfast.js", true, false, "GZ-SCRIPT", true, false},
        {"/holdfast.js", true, true, "ZST-SCRIPT", false, true},
        {"/holdfast.js", false, true, "ZST-SCRIPT", false, true},
        {"/holdfast.js", false, false, "SCRIPT", false, false},
        {"/holdfast.wasm", true, true, "GZ-WASM", true, false}, // no zstd twin: the gzip one
        {"/index.html", true, true, "PAGE", false, false},      // no twin: the file itself
    };
    for (const auto& c : cases) {
        WebFile f = files.find(c.path, c.gzip, c.zstd);
        EXPECT_EQ(f.result, WebLookup::found) << c.path;
        EXPECT_EQ(*f.bytes, c.bytes) << c.path << " gzip " << c.gzip << " zstd " << c.zstd;
        EXPECT_EQ(f.gzip, c.sentGzip) << c.path;
        EXPECT_EQ(f.zstd, c.sentZstd) << c.path;
    }
    EXPECT_EQ(files.find("/holdfast.js", true, true).contentType, "text/javascript; charset=utf-8")
        << "the type of what it unpacks to";
}

TEST_F(WebFilesTest, AnswersUnderWayShareOneCopyOfAFileUntilItChanges) {
    WebFiles files(game());
    WebFile first = files.find("/holdfast.wasm", false);
    WebFile second = files.find("/holdfast.wasm", false);
    // Compares the pointers, not the text: both answers must hold the very same copy.
    EXPECT_EQ(first.bytes.get(), second.bytes.get());
    EXPECT_EQ(files.sharedCopies(), 1u);
    // The new text has 11 bytes against 4, so the size differs even if both writes get the same
    // time stamp.
    write(game() / "holdfast.wasm", "WASM, NEWER");
    WebFile third = files.find("/holdfast.wasm", false);
    EXPECT_EQ(*third.bytes, "WASM, NEWER");
    EXPECT_EQ(*first.bytes, "WASM") << "an answer under way keeps what it started to send";
    // Empties all three answers, which drops the last owners of both the old and the new copy.
    first = second = third = {};
    EXPECT_EQ(files.sharedCopies(), 0u) << "no copy outlives its answers";
}

// Names match whole and in any case, so "GZIP" counts and "x-gzip" does not. A weight of zero
// refuses the encoding however it is written, "0" or "0.000".
TEST(WebFilesGzip, ReadsAcceptEncoding) {
    struct Case {
        const char* header;
        bool takes;
    } cases[] = {
        {"gzip", true},   {"gzip, deflate, br", true}, {"br;q=1.0, GZIP;q=0.5", true}, {"deflate, br", false},
        {"", false},      {"gzip;q=0", false},         {"gzip; q=0.000", false},       {"x-gzip", false},
        {" gzip ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebFiles::takesGzip(c.header), c.takes) << "'" << c.header << "'";
    }
    EXPECT_TRUE(WebFiles::takesZstd("gzip, deflate, br, zstd"));
    EXPECT_FALSE(WebFiles::takesZstd("gzip, zstd;q=0"));
    EXPECT_FALSE(WebFiles::takesZstd("gzip, deflate, br"));
}

// The constructor itself throws, so a wrong folder shows before the first lookup.
TEST(WebFilesFolder, AMissingFolderIsAnError) {
    TempDir dir;
    EXPECT_THROW(WebFiles(dir / "absent"), WebFilesError);
}

} // namespace
} // namespace hf::server
