// Pseudonyms and where their key comes from.
#include "server/Pseudonym.h"
#include "server/PseudonymKey.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace hf::server {
namespace {

using test::TempDir;

// Checks that pseudonyms are keyed hashes with a fixed text form, and that their key comes from a
// key file, else the environment, else a file generated beside the database. The first tests give
// a Pseudonymizer known keys and texts and compare the hex. The fixture tests change one settings
// object, pass it to loadPseudonymKey and look at the key, the warnings, the error text or the
// files left on disk. A source set early in a test stays set until it is reset, so the order of
// the assignments matters.
TEST(HmacSha256, MatchesKnownAnswers) {
    // RFC 4231, test case 6: a key longer than the hash block.
    Pseudonymizer longKey(std::string(131, '\xaa'));
    // 131 bytes exceed the 64-byte block of SHA-256, so HMAC hashes the key before using it; the
    // 16-byte key below takes the other path, where the key is padded.
    EXPECT_EQ(longKey.hmacHex("Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    // Computed with: printf 'zorbity:dev1' | openssl dgst -sha256 -hmac 0123456789abcdef
    Pseudonymizer shortKey("0123456789abcdef");
    EXPECT_EQ(shortKey.hmacHex("zorbity:dev1"), "5f75649a1d3ec356bd568b0f696eda7dcb48675f1e74ba82aa573fad0a667937");
}

TEST(Pseudonym, IsTheFirst16HexOfTheHmacOfAppColonDevice) {
    Pseudonymizer pseudonyms("0123456789abcdef");
    // These are the first 16 digits of the 64-digit HMAC checked above for the same key and
    // "zorbity:dev1". Another separator, order or cut would change every stored or published
    // pseudonym.
    EXPECT_EQ(pseudonyms.pseudonym("zorbity", "dev1"), "5f75649a1d3ec356");
}

TEST(Pseudonym, DependsOnKeyAppAndDevice) {
    Pseudonymizer a("key-number-one-0000");
    Pseudonymizer b("key-number-two-0000");
    const std::string base = a.pseudonym("zorbity", "dev1");
    EXPECT_EQ(base.size(), 16u);
    // A repeated call must agree with the first, so no hash state may carry over between calls.
    EXPECT_EQ(base, a.pseudonym("zorbity", "dev1"));
    EXPECT_NE(base, a.pseudonym("zorbity", "dev2"));
    EXPECT_NE(base, a.pseudonym("other", "dev1"));
    EXPECT_NE(base, b.pseudonym("zorbity", "dev1"));
}

TEST(Pseudonym, RefusesShortKeys) {
    EXPECT_THROW(Pseudonymizer(""), std::invalid_argument);
    // The two literals are 15 and 16 bytes long, one on either side of the limit.
    EXPECT_THROW(Pseudonymizer("fifteen-bytes!!"), std::invalid_argument);
    EXPECT_NO_THROW(Pseudonymizer("sixteen-bytes!!!"));
}

// The temporary stream closes at the end of its statement, so the text is written before the mode
// changes. The explicit chmod makes the mode independent of the umask.
void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const std::filesystem::path& path) {
    // Zeroed first, so a failed stat yields mode 0 and the comparison with 0600 fails.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type bits: a regular file's 0100600 becomes 0600.
    return info.st_mode & 0777;
}

class PseudonymKeyTest : public ::testing::Test {
protected:
    TempDir dir;
    // Must follow dir, which its initializer uses. With no key file or environment key set,
    // loading falls through to the generated file.
    PseudonymKeySettings settings{.databasePath = dir / "scores.db"};
};

TEST_F(PseudonymKeyTest, GeneratesAPrivateKeyOnceAndReusesIt) {
    PseudonymKey first = loadPseudonymKey(settings);
    const auto path = generatedKeyPath(settings.databasePath);
    EXPECT_EQ(path, dir / "scores.db-pseudonym.key");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(first.key.size(), 64u);
    EXPECT_EQ(first.key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(first.warnings.empty());

    // The same settings now find the file written by the first load, so the key must not change.
    PseudonymKey second = loadPseudonymKey(settings);
    EXPECT_EQ(second.key, first.key);

    TempDir other;
    PseudonymKey elsewhere = loadPseudonymKey({.databasePath = other / "scores.db"});
    EXPECT_NE(elsewhere.key, first.key);
}

TEST_F(PseudonymKeyTest, KeyFileBeatsEnvironmentBeatsGeneratedFile) {
    // The newline at the end is absent from the key expected below: the loader strips it.
    writeFile(dir / "given.key", "from-the-key-file-1234\n", 0600);
    settings.environmentKey = "from-the-environment-1234";
    settings.keyFile = dir / "given.key";
    EXPECT_EQ(loadPseudonymKey(settings).key, "from-the-key-file-1234");
    settings.keyFile.reset();
    EXPECT_EQ(loadPseudonymKey(settings).key, "from-the-environment-1234");
    // Neither load reached the last source, so no key file may have been created as a side effect.
    EXPECT_FALSE(std::filesystem::exists(generatedKeyPath(settings.databasePath)));
}

TEST_F(PseudonymKeyTest, OriginAndErrorsNeverContainTheKey) {
    const std::string secret = "very-secret-key-value";
    settings.environmentKey = secret;
    PseudonymKey key = loadPseudonymKey(settings);
    EXPECT_EQ(key.origin.find(secret), std::string::npos);

    writeFile(dir / "short.key", "tiny-k3y", 0600);
    // The key file outranks the valid 21-byte environment key still set above, so its 8 bytes must
    // raise an error instead of falling back.
    settings.keyFile = dir / "short.key";
    try {
        loadPseudonymKey(settings);
        ADD_FAILURE() << "an 8-byte key was accepted";
    } catch (const PseudonymKeyError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find("tiny-k3y"), std::string::npos) << message;
        EXPECT_NE(message.find("shorter than 16 bytes"), std::string::npos) << message;
    }
}

TEST_F(PseudonymKeyTest, RejectsUnusableSources) {
    settings.keyFile = dir / "missing.key";
    EXPECT_THROW(loadPseudonymKey(settings), PseudonymKeyError);
    settings.keyFile = dir.path(); // a directory
    EXPECT_THROW(loadPseudonymKey(settings), PseudonymKeyError);
    writeFile(dir / "blank.key", "\n\n", 0600);
    settings.keyFile = dir / "blank.key";
    EXPECT_THROW(loadPseudonymKey(settings), PseudonymKeyError);
    // Without this reset the blank file would still win and throw, and the 9-byte environment key
    // would go untested.
    settings.keyFile.reset();
    settings.environmentKey = "too-short";
    EXPECT_THROW(loadPseudonymKey(settings), PseudonymKeyError);
}

std::string pathOfDescriptor(int fd) {
    char target[4096];
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure gives an empty string.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A key made at the first start must survive a power cut: its data and then
// the folder entry that names it are flushed, and a failed folder flush is an
// error rather than a start on a key that may vanish.
TEST_F(PseudonymKeyTest, FlushesTheGeneratedKeyAndItsFolder) {
    const auto path = generatedKeyPath(settings.databasePath);
    // The links under /proc show resolved paths, so the folder must be resolved too or the
    // comparison could miss it.
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    std::vector<std::string> flushed;
    bool keyNamedAtFolderFlush = false;
    settings.sync = [&](int fd) {
        flushed.push_back(pathOfDescriptor(fd));
        // Looked up during the flush itself: flushing the folder before the key has its final name
        // would not preserve that name.
        if (flushed.back() == folder) keyNamedAtFolderFlush = std::filesystem::exists(path);
        return ::fsync(fd);
    };
    PseudonymKey first = loadPseudonymKey(settings);
    ASSERT_EQ(flushed.size(), 2u);
    EXPECT_NE(flushed[0].find(".tmp."), std::string::npos) << flushed[0];
    EXPECT_EQ(flushed[1], folder);
    EXPECT_TRUE(keyNamedAtFolderFlush);

    TempDir other;
    PseudonymKeySettings failing{.databasePath = other / "scores.db"};
    const std::string otherFolder = std::filesystem::canonical(other.path()).string();
    failing.sync = [&](int fd) {
        // The key file's own flush stays real, so the error can come only from the folder step.
        if (pathOfDescriptor(fd) != otherFolder) return ::fsync(fd);
        errno = EIO;
        return -1;
    };
    try {
        loadPseudonymKey(failing);
        ADD_FAILURE() << "a key whose folder was not flushed was used";
    } catch (const PseudonymKeyError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot flush the folder"), std::string::npos) << error.what();
    }
    // The file is in place; the next start takes it and flushes nothing new.
    failing.sync = {};
    EXPECT_EQ(loadPseudonymKey(failing).key.size(), 64u);
    EXPECT_EQ(loadPseudonymKey(settings).key, first.key);
}

TEST_F(PseudonymKeyTest, WarnsAboutAKeyFileOthersCanRead) {
    writeFile(dir / "open.key", "readable-by-everyone-1234", 0644);
    settings.keyFile = dir / "open.key";
    PseudonymKey key = loadPseudonymKey(settings);
    // Mode 0644 earns one warning but the key is still accepted.
    ASSERT_EQ(key.warnings.size(), 1u);
    EXPECT_NE(key.warnings[0].find("chmod 600"), std::string::npos);
}

// Each thread keeps its own keyed copy. A Pseudonymizer may be destroyed
// after the thread's copies are (a static one at exit, a thread_local made
// first): its destructor must not reach them (AddressSanitizer saw it do so).
TEST(Pseudonymizer, MayOutliveTheCopiesOfItsThreads) {
    std::string seen;
    std::thread([&] {
        thread_local Pseudonymizer madeFirst("sixteen-byte-key-0001");
        seen = madeFirst.pseudonym("app", "device");
    }).join();
    EXPECT_EQ(seen, Pseudonymizer("sixteen-byte-key-0001").pseudonym("app", "device"));
    EXPECT_EQ(seen.size(), Pseudonymizer::kPseudonymLength);
}

} // namespace
} // namespace hf::server
