#pragma once
// The server benchmarks' databases: players inserted straight through SQL in
// one transaction (one submit is one commit; the store's triggers still keep
// the rank counts row by row). The file must hold the store's schema.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// Player i is device(i) with score(i), reached at firstArrival + i; score is
// called once per player, in order. Exits with the reason when it cannot.
template <class Device, class Score>
void fillScores(const std::filesystem::path& file, const char* app, int players, Device device, Score score,
                std::int64_t firstArrival = 0) {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    auto fail = [&db](const char* what) {
        std::fprintf(stderr, "%s the benchmark database: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    };
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT INTO scores (app_id, did, score, reached_at) VALUES (?1, ?2, ?3, ?4)", -1,
                           &insert, nullptr) != SQLITE_OK) {
        fail("cannot fill");
    }
    for (int i = 0; i < players; ++i) {
        const std::string did = device(i);
        sqlite3_bind_text(insert, 1, app, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, did.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, static_cast<std::int64_t>(score(i)));
        sqlite3_bind_int64(insert, 4, firstArrival + i);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            fail("cannot insert into");
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("cannot commit");
    }
    sqlite3_close(db);
}

} // namespace bench
