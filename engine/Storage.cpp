// File format (one JSON object, written whole at every save):
//   {"v":1,"values":{"bestScore":{"type":"number","value":120},
//                    "sfxEnabled":{"type":"boolean","value":true},
//                    "deviceId":{"type":"string","value":"abc"}}}
// Numbers JSON cannot hold keep their value as text: "inf", "-inf", "nan", "-0".
//
// A save writes the whole file under a temporary name in the same folder,
// fsyncs it, renames it over the old file and fsyncs the folder
// (engine/DurableFile.h), so the file name always refers to a complete old or a
// complete new file.
#include "engine/Storage.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/DurableFile.h"
#include "engine/Json.h"

namespace engine {
namespace {

// decode accepts this number alone. Raising it without teaching decode the old layout would send
// existing files aside as damaged.
constexpr int kFormatVersion = 1;

std::string errnoText(int err) { return std::strerror(err); }

Json encodeNumber(double d) {
    if (std::isnan(d)) return Json("nan");
    if (std::isinf(d)) return Json(d > 0 ? "inf" : "-inf");
    // -0.0 compares equal to 0, so the sign bit has to be asked for.
    if (d == 0 && std::signbit(d)) return Json("-0");
    return Json(d);
}

// The reverse of encodeNumber, and the two must change together: a text not listed here makes
// decode refuse the whole file.
std::optional<double> decodeNumber(const Json& v) {
    if (v.isNumber()) return v.asNumber();
    if (!v.isString()) return std::nullopt;
    const std::string& s = v.asString();
    if (s == "nan") return std::nan("");
    if (s == "inf") return HUGE_VAL;
    if (s == "-inf") return -HUGE_VAL;
    if (s == "-0") return -0.0;
    return std::nullopt;
}

// The type is written next to each value so that decode can restore the same alternative: the text
// "1" and the number 1 stay apart. The last branch takes whatever is neither number nor boolean as
// a string, so a further alternative needs its own branch before it.
std::string encode(const std::map<std::string, StoredValue>& values) {
    Json::Object entries;
    for (const auto& [key, value] : values) {
        Json::Object entry;
        if (auto d = std::get_if<double>(&value)) {
            entry["type"] = Json("number");
            entry["value"] = encodeNumber(*d);
        } else if (auto b = std::get_if<bool>(&value)) {
            entry["type"] = Json("boolean");
            entry["value"] = Json(*b);
        } else {
            entry["type"] = Json("string");
            entry["value"] = Json(std::get<std::string>(value));
        }
        entries.emplace(key, Json(std::move(entry)));
    }
    Json::Object root;
    root["v"] = Json(kFormatVersion);
    root["values"] = Json(std::move(entries));
    return Json(std::move(root)).dump() + "\n";
}

// All or nothing: one entry with a missing part, an unknown type or a value that does not fit its
// type refuses the file. load then keeps the file aside instead of quietly losing single values.
std::optional<std::map<std::string, StoredValue>> decode(const std::string& text) {
    auto root = Json::parse(text);
    if (!root || !root->isObject()) return std::nullopt;
    const Json* version = root->find("v");
    const Json* entries = root->find("values");
    if (!version || !version->isNumber() || version->asNumber() != kFormatVersion) return std::nullopt;
    if (!entries || !entries->isObject()) return std::nullopt;
    std::map<std::string, StoredValue> out;
    for (const auto& [key, entry] : entries->asObject()) {
        const Json* type = entry.find("type");
        const Json* value = entry.find("value");
        if (!type || !value || !type->isString()) return std::nullopt;
        const std::string& t = type->asString();
        if (t == "number") {
            auto d = decodeNumber(*value);
            if (!d) return std::nullopt;
            out.emplace(key, *d);
        } else if (t == "boolean" && value->isBool()) {
            out.emplace(key, value->asBool());
        } else if (t == "string" && value->isString()) {
            out.emplace(key, value->asString());
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// missing is apart from failed because it is the normal first start: load passes over it without a
// message or a copy.
enum class ReadOutcome { ok, missing, failed };

// Appends to out, so the caller passes an empty string. After a failure out may hold part of the
// file and must not be used.
ReadOutcome readFile(const std::string& path, std::string& out, int& err) {
    // O_NONBLOCK: a FIFO in the file's place must not hold the start; it is no
    // regular file, so it is never read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return err == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat itself failed, st is still zeroed and the directory test is false, so errno
        // is taken.
        err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ReadOutcome::failed;
    }
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return ReadOutcome::failed;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadOutcome::ok;
}

// Moves path to the first free <name>.damaged-N and returns that name.
std::optional<std::string> keepAside(const std::string& dir, const std::string& name,
                                     const std::function<int(int)>& sync) {
    const std::string path = dir + "/" + name;
    // With .damaged-1 and .damaged-2 present, the file becomes .damaged-3. The bound ends the
    // search if no name is free.
    for (int n = 1; n < 100000; ++n) {
        const std::string asideName = name + ".damaged-" + std::to_string(n);
        const std::string aside = dir + "/" + asideName;
        // link() never replaces an existing name, so an earlier copy is safe.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            // Flushes the folder, since the change of name is an entry in it and not part of the
            // file.
            syncDirectory(dir, sync);
            return asideName;
        }
        if (errno == EEXIST) continue;
        // No hard links here (or a folder in the file's place): rename when free.
        struct stat st {};
        // rename would replace an existing file, so the name is tested first. lstat also sees a
        // symbolic link whose target is gone.
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) {
            syncDirectory(dir, sync);
            return asideName;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

Storage::Storage(std::string dataDir, StorageOptions options)
    : dir_(std::move(dataDir)), fileName_(std::move(options.fileName)),
      sync_(options.sync ? std::move(options.sync) : std::function<int(int)>(::fsync)), path_(dir_ + "/" + fileName_) {
    std::error_code ec;
    // The error_code form does not throw for a file system error. A failure is printed and
    // construction goes on, with saves reporting their own errors later.
    std::filesystem::create_directories(dir_, ec);
    if (ec) std::cerr << "storage: cannot create " << dir_ << ": " << ec.message() << std::endl;

    // Temporary files of saves that were cut short hold nothing acknowledged.
    const std::string tmpPrefix = fileName_ + ".tmp-";
    // Uses the error_code forms throughout, so a folder that cannot be listed just ends the
    // cleaning. increment(ec) stands in for ++, which may throw.
    std::filesystem::directory_iterator it(dir_, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        // rfind at position 0 tests for a name that begins with the prefix. save builds its
        // temporary names from the same prefix, so a change there must be made here too.
        if (name.rfind(tmpPrefix, 0) == 0) std::filesystem::remove(it->path(), ignored);
    }
    load();
}

// values_ is filled only from a file that decoded completely; otherwise it is left as it was,
// empty at construction. A file that was found but not usable is moved away first, because the
// next save would replace it.
void Storage::load() {
    std::string text;
    int err = 0;
    switch (readFile(path_, text, err)) {
    case ReadOutcome::missing: return;
    case ReadOutcome::ok:
        if (auto values = decode(text)) {
            values_ = std::move(*values);
            return;
        }
        break;
    case ReadOutcome::failed: break;
    }
    if (auto aside = keepAside(dir_, fileName_, sync_)) {
        std::cerr << "storage: " << path_ << " is damaged; kept as " << *aside << "; starting with defaults"
                  << std::endl;
    } else {
        std::cerr << "storage: " << path_ << " is damaged and could not be kept aside (" << errnoText(errno)
                  << "); starting with defaults" << std::endl;
    }
}

// Returns a copy, so a later set does not change what the caller holds. Nothing means the key was
// never stored, which leaves the default to the caller.
std::optional<StoredValue> Storage::get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Unlike keepAside this copies, so the storage file stays in place and in use. Both number their
// copies in the same series.
std::optional<std::string> Storage::keepCopyAside() const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return std::nullopt;
    for (int n = 1; n < 100000; ++n) {
        const std::string name = fileName_ + ".damaged-" + std::to_string(n);
        const std::string aside = dir_ + "/" + name;
        if (std::filesystem::exists(aside, ec)) continue;
        // With copy_options::none an existing target is an error, so a name taken since the test
        // above is not overwritten.
        if (!std::filesystem::copy_file(path_, aside, std::filesystem::copy_options::none, ec)) return std::nullopt;
        syncDirectory(dir_, sync_);
        return name;
    }
    return std::nullopt;
}

// The value counts in memory at once, even when the result is false; false means that it is not
// yet durably on disk. Each call writes the whole map.
bool Storage::set(const std::string& key, StoredValue value) {
    values_[key] = std::move(value);
    return saveAll();
}

// failing_ must change after save, which reads it as the outcome of the previous attempt. Two
// failures followed by a success thus print one failure line and one "again" line.
bool Storage::saveAll() {
    const bool durable = save(values_);
    if (durable && failing_) {
        std::cerr << "storage: saved " << path_ << " again" << std::endl;
    }
    failing_ = !durable;
    return durable;
}

// Writes a separate file, in the data folder or in a folder below it. It touches neither values_
// nor failing_, so each failure is printed and retrySave does not repeat it; the caller has to.
bool Storage::writeFile(const std::string& folder, const std::string& name, const std::string& data) {
    const std::string dir = folder.empty() ? dir_ : dir_ + "/" + folder;
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(dir, ec)) {
        // create_directories also returns false when the folder already exists, hence the
        // is_directory test before it.
        if (!std::filesystem::create_directories(dir, ec)) {
            std::cerr << "storage: cannot make " << dir << ": " << ec.message() << std::endl;
            return false;
        }
        // The new folder is an entry in the data folder, which is flushed so that the entry lasts.
        syncDirectory(dir_, sync_);
    }
    int err = 0;
    const auto outcome = writeFileDurably(dir, name, data, name + ".tmp-", err, sync_);
    if (outcome == PendingFile::Outcome::failed) {
        std::cerr << "storage: cannot save " << dir << "/" << name << ": " << errnoText(err) << std::endl;
        return false;
    }
    // The new file is already in place here, but a power cut could still undo the rename, so the
    // caller is told false.
    if (outcome == PendingFile::Outcome::notFlushed) {
        std::cerr << "storage: saved " << dir << "/" << name << " but could not flush its folder: " << errnoText(err)
                  << std::endl;
        return false;
    }
    return true;
}

// True without touching the disk when the last save succeeded. Otherwise it writes the values as
// they are now, including those set since the failure.
bool Storage::retrySave() { return !failing_ || saveAll(); }

bool Storage::save(const std::map<std::string, StoredValue>& values) {
    // One line when saving starts to fail, not one per value: a full disk would
    // otherwise fill the log at every coin.
    auto report = [this](const std::string& line) {
        if (!failing_) std::cerr << line << "; the values stay in memory and go with the next save" << std::endl;
    };
    int err = 0;
    // The temporary name starts with the prefix that the constructor cleans up, so leftovers of a
    // save cut short go at the next start.
    const auto outcome = writeFileDurably(dir_, fileName_, encode(values), fileName_ + ".tmp-", err, sync_);
    if (outcome == PendingFile::Outcome::failed) {
        report("storage: cannot save " + path_ + ": " + errnoText(err));
        return false;
    }
    // Counts as a failure although the file was replaced: failing_ is then set and retrySave
    // writes again.
    if (outcome == PendingFile::Outcome::notFlushed) {
        report("storage: saved " + path_ + " but could not flush its folder: " + errnoText(err));
        return false;
    }
    return true;
}

} // namespace engine
