// Key-value storage: typed values, damaged files, failed saves, and writes that
// survive the process being killed at any moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/Storage.h"

namespace {

namespace fs = std::filesystem;
using engine::Storage;
using engine::StoredValue;

std::string describe(const std::optional<StoredValue>& v) {
    if (!v) return "(absent)";
    std::ostringstream out;
    if (auto d = std::get_if<double>(&*v)) out << "number " << *d;
    else if (auto b = std::get_if<bool>(&*v)) out << "boolean " << (*b ? "true" : "false");
    else out << "string \"" << std::get<std::string>(*v) << "\"";
    return out.str();
}

// Equal in type and value; NaN equals NaN and -0 differs from 0.
bool same(const std::optional<StoredValue>& a, const StoredValue& b) {
    if (!a || a->index() != b.index()) return false;
    if (auto x = std::get_if<double>(&*a)) {
        double y = std::get<double>(b);
        if (std::isnan(*x) || std::isnan(y)) return std::isnan(*x) && std::isnan(y);
        return *x == y && std::signbit(*x) == std::signbit(y);
    }
    return *a == b;
}

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class StorageTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hf-storage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ + "/data";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path file() const { return fs::path(dir_) / "preferences.json"; }
    std::vector<std::string> namesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_;
    std::string dir_;
};

TEST_F(StorageTest, FirstStartIsEmptyAndSilent) {
    testing::internal::CaptureStderr();
    Storage s(dir_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_directory(dir_)) << "the data directory is created";
    EXPECT_TRUE(s.all().empty());
    EXPECT_FALSE(s.get("bestScore").has_value());
}

TEST_F(StorageTest, ValuesKeepTheirTypeAcrossARestart) {
    const std::vector<std::pair<std::string, StoredValue>> cases = {
        {"zero", 0.0},
        {"whole", 500.0},
        {"negative", -37.0},
        {"fraction", 0.1},
        {"large", 1e300},
        {"beyond 2^53", 9007199254740993.0 * 4},
        {"tiny", 5e-324},
        {"negative zero", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"true", true},
        {"false", false},
        {"text", std::string("1234567890123")},
        {"text that looks like a number", std::string("42")},
        {"text true", std::string("true")},
        {"empty text", std::string()},
        {"quotes and unicode", std::string("\"a\\b\"\n\t\xc3\xa9\xe2\x82\xac")},
        {"embedded nul", std::string("a\0b", 3)},
        {"", std::string("empty key")},
    };
    {
        Storage s(dir_);
        for (const auto& [key, value] : cases) ASSERT_TRUE(s.set(key, value)) << key;
        for (const auto& [key, value] : cases)
            EXPECT_TRUE(same(s.get(key), value))
                << key << ": expected " << describe(value) << ", got " << describe(s.get(key));
    }
    Storage reloaded(dir_);
    EXPECT_EQ(reloaded.all().size(), cases.size());
    for (const auto& [key, value] : cases) {
        EXPECT_TRUE(same(reloaded.get(key), value))
            << "key '" << key << "': expected " << describe(value) << ", got " << describe(reloaded.get(key));
    }
}

TEST_F(StorageTest, LastWriteWinsAndMayChangeTheType) {
    {
        Storage s(dir_);
        ASSERT_TRUE(s.set("totalCoin", 500.0));
        ASSERT_TRUE(s.set("totalCoin", 450.0));
        ASSERT_TRUE(s.set("collision", std::string("yes")));
        ASSERT_TRUE(s.set("collision", false));
    }
    Storage s(dir_);
    EXPECT_TRUE(same(s.get("totalCoin"), 450.0)) << describe(s.get("totalCoin"));
    EXPECT_TRUE(same(s.get("collision"), false)) << describe(s.get("collision"));
    EXPECT_EQ(s.all().size(), 2u);
}

// Files that must not load. Each is kept aside byte for byte, reported, and
// storage starts empty and keeps working.
TEST_F(StorageTest, DamagedFileIsKeptAsideAndStorageStartsEmpty) {
    std::string valid;
    {
        Storage s(dir_);
        ASSERT_TRUE(s.set("bestScore", 120.0));
        ASSERT_TRUE(s.set("deviceId", std::string("abc")));
        valid = readBytes(file());
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"cut before the last brace", valid.substr(0, valid.rfind('}'))},
        {"empty", ""},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"another version", R"({"v":2,"values":{}})"},
        {"values not an object", R"({"v":1,"values":[]})"},
        {"unknown type", R"({"v":1,"values":{"a":{"type":"date","value":"x"}}})"},
        {"type and value disagree", R"({"v":1,"values":{"a":{"type":"number","value":"12"}}})"},
        {"entry without value", R"({"v":1,"values":{"a":{"type":"boolean"}}})"},
        {"top-level list", "[1,2,3]"},
        {"nested 50,000 deep", std::string(50000, '[') + std::string(50000, ']')},
        {"a value nested 50,000 deep",
         R"({"v":1,"values":{"a":)" + std::string(50000, '{') + std::string(50000, '}') + "}}"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::create_directories(dir_);
        writeBytes(file(), bytes);

        testing::internal::CaptureStderr();
        Storage s(dir_);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_TRUE(s.all().empty());
        EXPECT_NE(err.find("storage: " + file().string() +
                           " is damaged; kept as preferences.json.damaged-1; starting with defaults"),
                  std::string::npos)
            << err;
        EXPECT_EQ(readBytes(fs::path(dir_) / "preferences.json.damaged-1"), bytes);
        EXPECT_FALSE(fs::exists(file()));

        ASSERT_TRUE(s.set("totalCoin", 500.0));
        Storage again(dir_);
        EXPECT_TRUE(same(again.get("totalCoin"), 500.0)) << describe(again.get("totalCoin"));
    }
}

// What the file system was asked to flush, and when: every save flushes the
// temporary file before it takes the file's name, then the folder.
TEST_F(StorageTest, EverySaveFlushesTheNewFileBeforeTheRenameAndThenTheFolder) {
    struct Flush {
        std::string path;
        bool fileHadNewValue = false;
    };
    std::vector<Flush> flushes;
    engine::StorageOptions options;
    options.sync = [&](int fd) {
        char buf[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
        Flush f;
        f.path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
        f.fileHadNewValue = fs::exists(file()) && readBytes(file()).find("second") != std::string::npos;
        flushes.push_back(f);
        return ::fsync(fd);
    };
    Storage s(dir_, options);
    ASSERT_TRUE(s.set("k", std::string("first")));
    flushes.clear();
    ASSERT_TRUE(s.set("k", std::string("second")));

    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_NE(flushes[0].path.find("preferences.json.tmp-"), std::string::npos) << flushes[0].path;
    EXPECT_FALSE(flushes[0].fileHadNewValue) << "the new file is flushed before it replaces the old one";
    EXPECT_EQ(fs::path(flushes[1].path), fs::canonical(dir_)) << "then the folder that holds the new name";
    EXPECT_TRUE(flushes[1].fileHadNewValue);

    // A flush that fails is a failed save: false, and the file keeps what it had.
    options.sync = [](int) {
        errno = EIO;
        return -1;
    };
    testing::internal::CaptureStderr();
    Storage failing(dir_, options);
    EXPECT_FALSE(failing.set("k", std::string("third")));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(same(Storage(dir_).get("k"), std::string("second")));
}

TEST_F(StorageTest, UnreadableFileIsKeptAsideToo) {
    fs::create_directories(file()); // a folder where the file should be
    testing::internal::CaptureStderr();
    Storage s(dir_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kept as preferences.json.damaged-1"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "preferences.json.damaged-1"));
    EXPECT_TRUE(s.set("a", true));
    EXPECT_TRUE(same(Storage(dir_).get("a"), true));
}

TEST_F(StorageTest, EarlierDamagedCopiesAreNeverOverwritten) {
    fs::create_directories(dir_);
    for (int n = 1; n <= 3; ++n) {
        writeBytes(file(), "damage " + std::to_string(n));
        testing::internal::CaptureStderr();
        Storage s(dir_);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("kept as preferences.json.damaged-" + std::to_string(n)), std::string::npos) << err;
    }
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(readBytes(fs::path(dir_) / ("preferences.json.damaged-" + std::to_string(n))),
                  "damage " + std::to_string(n));
    }
}

// A save that fails half-way (here: the file size limit stops the write)
// returns false and leaves the file as it was; the value stays in memory (the
// game goes on with it) and the next save writes it.
TEST_F(StorageTest, FailedSaveKeepsTheValueInMemoryAndTheNextSaveWritesIt) {
    Storage s(dir_);
    ASSERT_TRUE(s.set("bestScore", 120.0));
    const std::string before = readBytes(file());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    testing::internal::CaptureStderr();
    const bool ok = s.set("deviceId", std::string(8192, 'x'));
    const bool okToo = s.set("bestScore", 130.0);
    const std::string err = testing::internal::GetCapturedStderr();

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(okToo);
    EXPECT_TRUE(s.saveFailing());
    EXPECT_EQ(countOf(err, "storage: cannot save"), 1u) << "one line, not one per value: " << err;
    EXPECT_TRUE(same(s.get("bestScore"), 130.0)) << describe(s.get("bestScore"));
    EXPECT_EQ(readBytes(file()), before);
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"preferences.json"}) << "no temporary file is left";

    testing::internal::CaptureStderr();
    EXPECT_TRUE(s.retrySave());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("again"), std::string::npos);
    EXPECT_FALSE(s.saveFailing());
    Storage reread(dir_);
    EXPECT_TRUE(same(reread.get("bestScore"), 130.0));
    EXPECT_TRUE(same(reread.get("deviceId"), std::string(8192, 'x')));
}

// What is not a regular file in the file's place is never read, and opening it
// does not wait (a FIFO would wait for a writer at every start).
TEST_F(StorageTest, AFifoInTheFilesPlaceIsKeptAsideWithoutWaiting) {
    fs::create_directories(dir_);
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    auto opened = std::async(std::launch::async, [&] { return std::make_unique<Storage>(dir_); });
    // A safety limit, not a measured time: before, this waited forever.
    const bool returned = opened.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        const int writer = ::open(file().c_str(), O_WRONLY | O_NONBLOCK); // lets the blocked open go on
        if (writer >= 0) ::close(writer);
    }
    auto storage = opened.get();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(returned) << "opening a FIFO waited for a writer";
    EXPECT_NE(err.find("kept as preferences.json.damaged-1"), std::string::npos) << err;
    EXPECT_TRUE(storage->set("a", true));
    EXPECT_TRUE(same(Storage(dir_).get("a"), true));
}

// ---- killed writers ----

// GCC 12 at -O3 sees a false overlap in a literal + std::string temporary (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
// Step 2i writes key "k<i>" with valueFor(i); step 2i+1 overwrites "last"
// with i. The child reports each step after set() returned true.
std::string keyFor(int i) { return "k" + std::to_string(i); }
#pragma GCC diagnostic pop

StoredValue valueFor(int i) {
    switch (i % 3) {
    case 0: return i + 0.25;
    case 1: return i % 2 == 0;
    default: return std::string(300, static_cast<char>('a' + i % 26)) + std::to_string(i);
    }
}

[[noreturn]] void runWriter(const std::string& dir, int firstStep, int ackFd) {
    ::alarm(60); // never outlive a broken parent
    try {
        Storage s(dir);
        for (int step = firstStep;; ++step) {
            const int i = step / 2;
            const bool ok = step % 2 == 0 ? s.set(keyFor(i), valueFor(i)) : s.set("last", static_cast<double>(i));
            if (!ok) ::_exit(3);
            if (::write(ackFd, &step, sizeof step) != static_cast<ssize_t>(sizeof step)) ::_exit(4);
        }
    } catch (...) {
        ::_exit(5);
    }
}

// Reads one acknowledgement; false at end of stream or after 20 s of silence.
bool readAck(int fd, int& step) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return false;
    return ::read(fd, &step, sizeof step) == static_cast<ssize_t>(sizeof step);
}

TEST_F(StorageTest, AcknowledgedWritesSurviveSigkill) {
    std::mt19937 rng(0x5eed);
    const int rounds = 40;
    int nextStep = 0;
    std::map<std::string, StoredValue> kept; // what earlier rounds left on disk
    int unacknowledgedLanded = 0;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            runWriter(dir_, nextStep, fds[1]);
        }
        ::close(fds[1]);

        // Let a random number of writes through, then kill at a random moment.
        const int acksBeforeKill = static_cast<int>(rng() % 12);
        const int delayUs = static_cast<int>(rng() % 4000);
        int lastAck = -1, step = 0;
        for (int n = 0; n < acksBeforeKill; ++n) {
            ASSERT_TRUE(readAck(fds[0], step)) << "writer stopped early";
            lastAck = step;
        }
        ::usleep(static_cast<useconds_t>(delayUs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer failed by itself, status " << status;
        while (readAck(fds[0], step)) lastAck = step;
        ::close(fds[0]);

        testing::internal::CaptureStderr();
        Storage s(dir_);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(err, "") << "the file must always load";
        ASSERT_EQ(namesInDir(), std::vector<std::string>{"preferences.json"}) << "only the file is left";

        // Everything from earlier rounds is still there.
        for (const auto& [key, value] : kept) {
            if (key == "last") continue;
            ASSERT_TRUE(same(s.get(key), value)) << key << ": " << describe(s.get(key));
        }
        // Every acknowledged step of this round is there; the step after the
        // last acknowledgement may or may not have landed; nothing beyond.
        for (int st = nextStep; st <= lastAck; st += 1) {
            if (st % 2 == 0) {
                ASSERT_TRUE(same(s.get(keyFor(st / 2)), valueFor(st / 2)))
                    << "acknowledged step " << st << ": " << describe(s.get(keyFor(st / 2)));
            }
        }
        const int lastAckedLast = lastAck >= 1 ? (lastAck % 2 == 1 ? lastAck / 2 : lastAck / 2 - 1) : -1;
        if (lastAck >= nextStep && lastAckedLast >= nextStep / 2) {
            auto last = s.get("last");
            ASSERT_TRUE(last && std::holds_alternative<double>(*last)) << describe(last);
            const double v = std::get<double>(*last);
            EXPECT_TRUE(v == lastAckedLast || v == lastAckedLast + 1)
                << "last = " << v << ", acknowledged " << lastAckedLast;
        }
        const int maybe = lastAck < nextStep ? nextStep : lastAck + 1;
        bool landed = false;
        if (maybe % 2 == 0) {
            landed = s.get(keyFor(maybe / 2)).has_value();
        } else {
            auto last = s.get("last");
            landed = last && std::get<double>(*last) == maybe / 2;
        }
        unacknowledgedLanded += landed;
        for (int st = maybe + 1; st <= maybe + 4; ++st) {
            if (st % 2 == 0) {
                EXPECT_FALSE(s.get(keyFor(st / 2)).has_value()) << "step " << st << " never ran";
            }
        }
        if (landed && maybe % 2 == 0) {
            EXPECT_TRUE(same(s.get(keyFor(maybe / 2)), valueFor(maybe / 2))) << "a landed write is whole";
        }

        kept = s.all();
        nextStep = maybe + 1 + (maybe + 1) % 2 + 2; // next round starts on a fresh key
    }
    RecordProperty("unacknowledged_writes_that_landed", unacknowledgedLanded);
}

} // namespace
