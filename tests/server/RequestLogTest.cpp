// Log lines: no device id, no forged lines, bounded length.
#include "server/RequestLog.h"

#include <gtest/gtest.h>

#include <string>

namespace hf::server {
namespace {

TEST(RequestLog, HidesDeviceIdsAndKeepsTheRest) {
    QueryParams params = {{"app_id", "zorbity"}, {"did", "my-secret-device"}, {"score", "120"}};
    // The duration is passed in microseconds and printed in milliseconds: 1534 becomes 1.534ms.
    EXPECT_EQ(formatRequestLine("GET", "/api/u.php", params, 200, 1534),
              "GET /api/u.php?app_id=zorbity&did=*&score=120 200 1.534ms");
}

TEST(RequestLog, HidesEveryCopyAndSpellingOfDid) {
    QueryParams params = {{"did", "one"}, {"did", "two"}, {"DID", "three"}, {"Did", "four"}};
    const std::string line = describeRequest("GET", "/api/u.php", params);
    // Looks for the values, not the names, so a did under another letter case or given twice must
    // be masked in every copy.
    for (const char* id : {"one", "two", "three", "four"}) {
        EXPECT_EQ(line.find(id), std::string::npos) << line;
    }
}

TEST(RequestLog, EncodesWhatCouldForgeALine) {
    QueryParams params = {{"app_id", "x\n2030-01-01T00:00:00Z GET /admin 200"}, {"a b", "\x1b[31m"}};
    const std::string line = describeRequest("GET", "/api/\r\nnum.php", params);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    // Parameters come out ordered by name, so "a b" stands before app_id though it was given
    // second. Names, values and the path are all percent-encoded: the line feed becomes %0A and
    // the escape character %1B.
    EXPECT_EQ(line,
              "GET /api/%0D%0Anum.php?a%20b=%1B%5B31m&app_id=x%0A2030-01-01T00%3A00%3A00Z%20GET%20%2Fadmin%20200");
}

TEST(RequestLog, CutsLongValues) {
    QueryParams params = {{"score", std::string(5000, '9')}};
    const std::string line = describeRequest("GET", "/api/pj.php", params);
    // Of the 5000 digits the first 64 stay, and the three dots show that the value was cut.
    EXPECT_EQ(line, "GET /api/pj.php?score=" + std::string(64, '9') + "...");
}

} // namespace
} // namespace hf::server
