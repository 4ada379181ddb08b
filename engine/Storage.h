#pragma once
// Persistent key-value storage: one file in the data directory, rewritten
// durably at every set. Values keep their type (number, true/false, text).
//
// Errors: a failed save is false from set(); the value stays in memory and
// every later set() (or retrySave()) saves all values again. One console line
// when saving starts to fail and one when it works again. A damaged file at
// start is one console line and an empty store; the file is only read when it
// is a regular file, and opening it never blocks (a FIFO). Nothing throws.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace engine {

using StoredValue = std::variant<double, bool, std::string>;

struct StorageOptions {
    std::string fileName = "preferences.json";
    // Flushes a file descriptor to disk (fsync when empty); tests count the calls.
    std::function<int(int fd)> sync{};
};

class Storage {
public:
    // Creates dataDir when missing and loads its file. A missing file is a first
    // start; a damaged or unreadable one is reported on stderr, moved aside
    // (<file>.damaged-N, never over an earlier one) and storage starts empty.
    explicit Storage(std::string dataDir, StorageOptions options = {});

    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // The value last written under key, or nothing.
    std::optional<StoredValue> get(const std::string& key) const;

    // Writes the value and saves all values now: the file is durable on disk
    // before this returns true. On an I/O failure it returns false; get()
    // answers the value all the same, and the next save takes it along.
    bool set(const std::string& key, StoredValue value);

    // Whether the last save failed (values in memory that the file lacks).
    bool saveFailing() const { return failing_; }
    // Saves again after a failure; true when nothing is left unsaved.
    bool retrySave();

    std::map<std::string, StoredValue> all() const { return values_; }

    // Copies the file as it is to the first free <file>.damaged-N, for a caller
    // that found one value unusable while the rest of the file is good. The
    // name of the copy, or nothing (no file, or the copy failed).
    std::optional<std::string> keepCopyAside() const;

    const std::string& filePath() const { return path_; }

    // Writes a whole file of its own into the data directory (into folder, made
    // when missing; empty: the directory itself), as durably as the store's
    // file: a temporary file, flushed, renamed over the old one, the folder
    // flushed. false after a console line on failure.
    bool writeFile(const std::string& folder, const std::string& name, const std::string& data);

private:
    bool save(const std::map<std::string, StoredValue>& values);
    bool saveAll();
    void load();

    std::string dir_;
    std::string fileName_;
    std::function<int(int)> sync_;
    std::string path_;
    std::map<std::string, StoredValue> values_;
    bool failing_ = false;
};

} // namespace engine
