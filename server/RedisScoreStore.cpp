/*
 * Turns store operations into Redis commands sent through the pool, and checks each reply before
 * using it. Scores go in negated, so that Redis's ascending order lists the best first, and bestOf
 * turns them back on the way out. doSubmit is the one writer of the ranking, entries and arrivals
 * keys; doTop and doDeviceBest rely on the member layout its script produces. Replays live in a
 * separate hash that the script does not touch. Malformed stored values end in StoreError, while
 * exceptions from the pool pass through.
 */
#include "server/RedisScoreStore.h"

#include <hiredis/hiredis.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdlib>

namespace hf::server {

namespace {

// KEYS: ranking, entries, arrivals. ARGV: device id, score, -score.
// Returns 1 when the score became the device's best, 0 otherwise.
constexpr std::string_view kSubmitScript = R"lua(
local did = ARGV[1]
local old = redis.call('HGET', KEYS[2], did)
if old then
  local stored = redis.call('ZSCORE', KEYS[1], old)
  if stored then
    if tonumber(ARGV[2]) <= -tonumber(stored) then
      return 0
    end
    redis.call('ZREM', KEYS[1], old)
  end
end
local member = string.format('%019d', redis.call('INCR', KEYS[3])) .. ':' .. did
redis.call('ZADD', KEYS[1], ARGV[3], member)
redis.call('HSET', KEYS[2], did, member)
return 1
)lua";

// Must match the %019d in kSubmitScript, because doTop cuts the device id out of a member at this
// offset. Nineteen digits hold the largest signed 64-bit number, so the width never grows.
constexpr std::size_t kArrivalDigits = 19;

// Redis names a cached script by the lower-case hex SHA-1 of its text, so the name can be worked
// out here without asking the server. A digest byte 0xa7 becomes "a7"; the 20 bytes give 40
// characters.
std::string sha1Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr) != 1) {
        throw StoreError("cannot hash the submit script");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

// Owns the key texts that the argument views point into, so it has to stay alive until the pool
// call returns.
struct AppKeys {
    std::string ranking, entries, arrivals;
};

AppKeys keysOf(std::string_view appId) {
    // The braces are part of the key. A cluster hashes just the text between them, and it would
    // refuse a script whose keys fall into different slots.
    const std::string base = "holdfast:{" + std::string(appId) + "}:";
    return AppKeys{base + "ranking", base + "entries", base + "arrivals"};
}

// Appended rather than "-" + std::to_string(...): GCC 12's -Wrestrict misreads
// operator+(const char*, string&&) once inlined (its bug 105651).
std::string negated(std::int64_t score) {
    // Expects a score of zero or more: 120 becomes "-120", and zero stays "0" so that no negative
    // zero is sent.
    if (score == 0) return "0";
    std::string text = "-";
    text += std::to_string(score);
    return text;
}

// Only an error reply has its text quoted; for other types the type number is reported, since str
// need not be set.
[[noreturn]] void unexpected(const redisReply& reply, std::string_view what) {
    if (reply.type == REDIS_REPLY_ERROR) {
        throw StoreError(std::string(what) + ": Redis answered " + std::string(reply.str, reply.len));
    }
    throw StoreError(std::string(what) + ": unexpected Redis reply type " + std::to_string(reply.type));
}

// Returns the number by value, so callers can pass the temporary reply straight from pool_.call.
std::int64_t integerOf(const RedisReply& reply, std::string_view what) {
    if (reply->type != REDIS_REPLY_INTEGER) {
        unexpected(*reply, what);
    }
    return reply->integer;
}

// A ranking score back to the best it stands for.
std::int64_t bestOf(const redisReply& score) {
    const std::string text(score.str, score.len);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const double best = -value;
    // "-120" gives 120, while "120", "-1.5" and trailing text are refused. NaN passes the range
    // tests but fails the floor comparison, as it equals nothing. The range has to be checked
    // before the cast, which is undefined for a double that does not fit.
    if (end == text.c_str() || *end != '\0' || best < 0 || best >= static_cast<double>(kStoreScoreLimit) ||
        std::floor(best) != best) {
        throw StoreError("a ranking score is not a stored best");
    }
    return static_cast<std::int64_t>(best);
}

} // namespace

RedisScoreStore::RedisScoreStore(RedisSettings settings)
    : pool_(std::move(settings)), submitSha_(sha1Hex(kSubmitScript)) {}

RedisScoreStore::~RedisScoreStore() = default;

void RedisScoreStore::ping() const {
    const std::string_view args[] = {"PING"};
    RedisReply reply = pool_.call(args);
    if (reply->type == REDIS_REPLY_ERROR) {
        unexpected(*reply, "PING");
    }
}

// With a best of 100 stored as -100, submitting 120 removes the old member and adds one with a new
// arrival number. Submitting 100 again returns 0 and changes nothing, so the device keeps its
// earlier place among equals.
SubmitOutcome RedisScoreStore::doSubmit(std::string_view appId, std::string_view deviceId, std::int64_t score,
                                        std::int64_t /*nowMicros*/) {
    // The order of arrival at Redis is the tie order, the same for every
    // instance; request times of different machines could disagree.
    const AppKeys keys = keysOf(appId);
    const std::string value = std::to_string(score);
    const std::string minus = negated(score);
    // "3" tells Redis that the next three arguments are KEYS and the rest ARGV, so this order has
    // to match the script.
    std::string_view args[] = {"EVALSHA",     submitSha_, "3",   keys.ranking, keys.entries,
                               keys.arrivals, deviceId,   value, minus};
    RedisReply reply = pool_.call(args);
    // NOSCRIPT means that nothing ran, so sending again cannot apply the submit twice. EVAL takes
    // the same arguments after the script, hence only the first two slots change.
    if (reply->type == REDIS_REPLY_ERROR && std::string_view(reply->str, reply->len).starts_with("NOSCRIPT")) {
        // A restarted or new server has an empty script cache; EVAL fills it.
        args[0] = "EVAL";
        args[1] = kSubmitScript;
        reply = pool_.call(args);
    }
    return integerOf(reply, "submit") == 1 ? SubmitOutcome::recorded : SubmitOutcome::unchanged;
}

std::int64_t RedisScoreStore::doCountAbove(std::string_view appId, std::int64_t score) const {
    const AppKeys keys = keysOf(appId);
    // "(" excludes the bound, so ties are not counted: for 120 the range ends before -120, which
    // takes in -121 but not -120.
    std::string below = "(";
    below += negated(score);
    const std::string_view args[] = {"ZCOUNT", keys.ranking, "-inf", below};
    return integerOf(pool_.call(args), "rank");
}

std::int64_t RedisScoreStore::doPlayerCount(std::string_view appId) const {
    const AppKeys keys = keysOf(appId);
    // The script keeps one member per device, so the size of the set is the number of players; a
    // missing key counts as 0.
    const std::string_view args[] = {"ZCARD", keys.ranking};
    return integerOf(pool_.call(args), "player count");
}

std::vector<RankedScore> RedisScoreStore::doTop(std::string_view appId, std::int64_t start, std::int64_t len) const {
    const AppKeys keys = keysOf(appId);
    // start counts from 1, Redis from 0 with both ends included: start 11 and len 10 ask for 10 to
    // 19. Both must be at least 1, because Redis reads a negative index as counted from the end.
    const std::string first = std::to_string(start - 1);
    const std::string last = std::to_string(start - 1 + len - 1);
    const std::string_view args[] = {"ZRANGE", keys.ranking, first, last, "WITHSCORES"};
    RedisReply reply = pool_.call(args);
    // WITHSCORES is read as a flat list of member, score, member, score, hence the even count and
    // the step of two.
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements % 2 != 0) {
        unexpected(*reply, "top list");
    }
    std::vector<RankedScore> entries;
    entries.reserve(reply->elements / 2);
    for (std::size_t i = 0; i < reply->elements; i += 2) {
        const redisReply& member = *reply->element[i];
        const redisReply& score = *reply->element[i + 1];
        // The length test has to come before the look at the colon, which would otherwise read
        // past a short member.
        if (member.type != REDIS_REPLY_STRING || score.type != REDIS_REPLY_STRING || member.len <= kArrivalDigits ||
            member.str[kArrivalDigits] != ':') {
            throw StoreError("a ranking member is not ARRIVAL:DID");
        }
        entries.push_back(
            RankedScore{std::string(member.str + kArrivalDigits + 1, member.len - kArrivalDigits - 1), bestOf(score)});
    }
    return entries;
}

std::optional<std::int64_t> RedisScoreStore::doDeviceBest(std::string_view appId, std::string_view deviceId) const {
    const AppKeys keys = keysOf(appId);
    // A member's name contains its arrival number, so it cannot be built from the device id; the
    // entries hash supplies it.
    const std::string_view get[] = {"HGET", keys.entries, deviceId};
    RedisReply member = pool_.call(get);
    if (member->type == REDIS_REPLY_NIL) {
        return std::nullopt;
    }
    if (member->type != REDIS_REPLY_STRING) {
        unexpected(*member, "device best");
    }
    // This view points into the first reply, so member must not be reused for the second one.
    const std::string_view score[] = {"ZSCORE", keys.ranking, std::string_view(member->str, member->len)};
    RedisReply reply = pool_.call(score);
    if (reply->type == REDIS_REPLY_NIL) {
        return std::nullopt;
    }
    if (reply->type != REDIS_REPLY_STRING) {
        unexpected(*reply, "device best");
    }
    return bestOf(*reply);
}

// A kept replay is one hash field per device: the score, a colon, the bytes.
void RedisScoreStore::doKeepReplay(std::string_view appId, std::string_view deviceId, std::int64_t score,
                                   std::string_view replay) {
    const std::string key = "holdfast:{" + std::string(appId) + "}:replays";
    // The score goes first because the replay may contain colons itself; doReplayOf splits at the
    // first one.
    const std::string value = std::to_string(score) + ":" + std::string(replay);
    const std::string_view args[] = {"HSET", key, deviceId, value};
    // HSET answers 1 for a new field and 0 for a replaced one. Both are fine, so only the reply
    // type is checked.
    integerOf(pool_.call(args), "keep replay");
}

std::optional<ScoreStore::KeptReplay> RedisScoreStore::doReplayOf(std::string_view appId,
                                                                  std::string_view deviceId) const {
    const std::string key = "holdfast:{" + std::string(appId) + "}:replays";
    const std::string_view args[] = {"HGET", key, deviceId};
    RedisReply reply = pool_.call(args);
    if (reply->type == REDIS_REPLY_NIL) {
        return std::nullopt;
    }
    if (reply->type != REDIS_REPLY_STRING) {
        unexpected(*reply, "replay");
    }
    const std::string_view value(reply->str, reply->len);
    const auto colon = value.find(':');
    char* end = nullptr;
    const std::string digits(value.substr(0, colon));
    const long long score = std::strtoll(digits.c_str(), &end, 10);
    // "120:a:b" gives 120 and "a:b". The empty test catches ":a", which would otherwise read as
    // score 0, and a missing colon must be caught before colon + 1 is used below.
    if (colon == std::string_view::npos || digits.empty() || *end != '\0' || score < 0) {
        throw StoreError("a kept replay is not SCORE:BYTES");
    }
    return KeptReplay{score, std::string(value.substr(colon + 1))};
}

} // namespace hf::server
