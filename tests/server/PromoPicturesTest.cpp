// Serving the promotion pictures from their folder, and nothing outside it.
#include "server/Api.h"
#include "server/PromoFeed.h"
#include "server/PromoPictures.h"
#include "server/Pseudonym.h"
#include "server/SqliteScoreStore.h"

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

// Builds a folder holding good pictures and entries that must not be served, then asks for them by
// name, first from PromoPictures directly and then through Api. A lookup ends in one of four
// results, which the direct tests tell apart: badName for a name refused as text, missing for a
// good name with nothing behind it, notServed for something that exists but is no acceptable file,
// and found. The Api test checks how these turn into status, content type and body. This function
// only words the failure messages.
const char* nameOf(PictureLookup r) {
    switch (r) {
    case PictureLookup::found: return "found";
    case PictureLookup::badName: return "badName";
    case PictureLookup::missing: return "missing";
    case PictureLookup::notServed: return "notServed";
    }
    return "?";
}

// A picture folder inside a temporary folder, with a secret file beside it.
class PromoPicturesTest : public ::testing::Test {
protected:
    // Runs before each test on a fresh TempDir, so a test may add files of its own, as the Api
    // test does with its database.
    void SetUp() override {
        fs::create_directories(folder());
        write(folder() / "a.png", "PNG-BYTES");
        write(folder() / "photo.jpeg", "JPEG");
        write(folder() / "notes.txt", "text");
        write(dir / "secret.png", "SECRET");
        // A directory whose name passes for a picture's, so the name alone cannot rule it out.
        fs::create_directory(folder() / "sub.png");
        write(folder() / "sub.png" / "b.png", "B");
        // One link leads out of the folder and the next stays inside it; both are expected to be
        // refused, so where a link points makes no difference.
        fs::create_symlink(dir / "secret.png", folder() / "out.png");
        fs::create_symlink(folder() / "a.png", folder() / "in.png");
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a
        // lookup that opened it that way would hang the test rather than fail it.
        ASSERT_EQ(::mkfifo((folder() / "pipe.png").c_str(), 0600), 0);
        // One byte over the limit, the smallest size that must be refused.
        write(folder() / "big.png", std::string(PromoPictures::kMaxFileSize + 1, 'x'));
    }

    static void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    fs::path folder() const { return dir / "pictures"; }

    TempDir dir;
};

TEST_F(PromoPicturesTest, ServesPlainNamesOfTheFolderOnly) {
    PromoPictures pictures(folder());
    struct Case {
        // A std::string rather than a C string, so that the name with a zero byte inside arrives
        // whole: "a\0.png" is built with its length of 6, where a plain literal would end after
        // "a".
        std::string name;
        PictureLookup expected;
    } cases[] = {
        {"a.png", PictureLookup::found},
        {"photo.jpeg", PictureLookup::found},
        {"absent.png", PictureLookup::missing},
        {"notes.txt", PictureLookup::badName},
        {"../secret.png", PictureLookup::badName},
        {"..", PictureLookup::badName},
        {".", PictureLookup::badName},
        {"", PictureLookup::badName},
        {".png", PictureLookup::badName},
        {dir.path().string() + "/secret.png", PictureLookup::badName},
        {"/etc/passwd", PictureLookup::badName},
        {"sub.png/b.png", PictureLookup::badName},
        {"sub.png\\b.png", PictureLookup::badName},
        {"a.png\n", PictureLookup::badName},
        {std::string("a\0.png", 6), PictureLookup::badName},
        {std::string(125, 'a') + ".png", PictureLookup::badName},
        {"out.png", PictureLookup::notServed},
        {"in.png", PictureLookup::notServed},
        {"sub.png", PictureLookup::notServed},
        {"pipe.png", PictureLookup::notServed},
        {"big.png", PictureLookup::notServed},
    };
    for (const auto& c : cases) {
        const Picture p = pictures.find(c.name);
        EXPECT_EQ(p.result, c.expected) << "name \"" << c.name << "\": expected " << nameOf(c.expected) << ", got "
                                        << nameOf(p.result);
        // A refused picture must not carry bytes along with its result, in case a caller sends
        // them without looking at it.
        if (p.result != PictureLookup::found) {
            EXPECT_TRUE(p.bytes.empty()) << c.name;
        }
    }
    const Picture a = pictures.find("a.png");
    EXPECT_EQ(a.bytes, "PNG-BYTES");
    EXPECT_EQ(a.contentType, "image/png");
    EXPECT_EQ(pictures.find("photo.jpeg").contentType, "image/jpeg");
}

TEST_F(PromoPicturesTest, ContentTypeFollowsTheExtension) {
    struct Case {
        const char* name;
        // Empty means that the name has no served type. Case counts, so x.PNG has none, and so
        // does the bare word png, which lacks the dot.
        const char* type;
    } cases[] = {{"x.png", "image/png"},
                 {"x.jpg", "image/jpeg"},
                 {"x.jpeg", "image/jpeg"},
                 {"x.gif", "image/gif"},
                 {"x.webp", "image/webp"},
                 {"x.PNG", ""},
                 {"x.png.exe", ""},
                 {"png", ""},
                 {"x.svg", ""}};
    for (const auto& c : cases) EXPECT_EQ(PromoPictures::contentTypeOf(c.name), c.type) << c.name;
}

TEST_F(PromoPicturesTest, WithoutAFolderEveryGoodNameIsMissing) {
    PromoPictures none;
    EXPECT_EQ(none.find("a.png").result, PictureLookup::missing);
    // The name is judged even with no folder to look in, so a bad one is still told from a missing
    // one.
    EXPECT_EQ(none.find("../a.png").result, PictureLookup::badName);
    EXPECT_THROW(PromoPictures(dir / "absent"), PromoPicturesError);
    // The path exists but is a file, which is refused on construction just like an absent one.
    EXPECT_THROW(PromoPictures(dir / "secret.png"), PromoPicturesError);
}

TEST_F(PromoPicturesTest, ApiRoutesPicturesWithStatusAndType) {
    SqliteScoreStore store(dir / "scores.db");
    Pseudonymizer pseudonyms("api-test-key-0123456789");
    PromoFeed promo;
    PromoPictures pictures(folder());
    Api api(store, pseudonyms, promo, pictures, {"zorbity"}, [] { return 0; });
    // What follows "/promo/" is taken as the name: nothing at all is a bad name (400), and a
    // second slash makes the name begin with one (400 too). "/promo" without the slash is no
    // picture path and gives 404. The link out.png, notServed in the lookup, gives the same 404 as
    // an absent file.
    struct Case {
        const char* method;
        std::string path;
        int status;
        std::string contentType;
    } cases[] = {
        {"GET", "/promo/a.png", 200, "image/png"},
        {"HEAD", "/promo/a.png", 200, "image/png"},
        {"POST", "/promo/a.png", 405, "text/plain; charset=utf-8"},
        {"GET", "/promo/absent.png", 404, "text/plain; charset=utf-8"},
        {"GET", "/promo/out.png", 404, "text/plain; charset=utf-8"},
        {"GET", "/promo/../secret.png", 400, "text/plain; charset=utf-8"},
        {"GET", "/promo//etc/passwd", 400, "text/plain; charset=utf-8"},
        {"GET", "/promo/", 400, "text/plain; charset=utf-8"},
        {"GET", "/promo", 404, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        const Reply r = api.handle(c.method, c.path, {});
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
        EXPECT_EQ(r.contentType, c.contentType) << c.method << " " << c.path;
        // The file beside the folder holds this word, so finding it in a reply of any status would
        // mean that its contents got out.
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << c.path;
    }
    EXPECT_EQ(api.handle("GET", "/promo/a.png", {}).body, "PNG-BYTES");
    EXPECT_EQ(api.handle("GET", "/promo/../secret.png", {}).body, "bad picture name");
}

} // namespace
} // namespace hf::server
