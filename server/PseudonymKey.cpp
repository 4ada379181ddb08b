/*
 * Picks the pseudonym key from one of three sources, and for the last of them creates and stores a
 * random key when no file exists yet. loadPseudonymKey drives the rest: it reads with readKeyFile,
 * checks the length with requireUsable, and on a first start passes the output of randomHexKey to
 * publishGeneratedKey. That one flushes the content, links the final name and then flushes the
 * folder, in this order, so a server uses its own new key only after both flushes have succeeded.
 */
#include "server/PseudonymKey.h"

#include "server/Pseudonym.h"
#include "server/SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

namespace hf::server {

namespace {

namespace fs = std::filesystem;

// Written as hex this makes a key of 64 characters, well over the 16 bytes that requireUsable asks
// for.
constexpr std::size_t kGeneratedKeyBytes = 32;

std::string systemError(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// The key file's content; nullopt when it does not exist.
std::optional<std::string> readKeyFile(const fs::path& path, std::vector<std::string>& warnings) {
    SecretFile file = readSecretFile(path, "pseudonym key file", warnings);
    switch (file.status) {
    case SecretFile::Status::read: return std::move(file.content);
    case SecretFile::Status::missing: return std::nullopt;
    case SecretFile::Status::failed: break;
    }
    throw PseudonymKeyError(file.error);
}

void requireUsable(const std::string& key, const std::string& origin) {
    if (key.size() < Pseudonymizer::kMinKeyLength) {
        throw PseudonymKeyError("pseudonym key from " + origin + " is shorter than 16 bytes");
    }
}

std::string randomHexKey() {
    unsigned char bytes[kGeneratedKeyBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw PseudonymKeyError("no random bytes for a pseudonym key");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 0x0f]);
    }
    return key;
}

using SyncFunction = std::function<int(int fd)>;

// An empty std::function throws when called, so it is tested first.
int runSync(const SyncFunction& sync, int fd) { return sync ? sync(fd) : ::fsync(fd); }

// The new name must reach the disk too: a key lost in a power cut would give
// every player a new pseudonym at the next start, while the scores stay.
void syncFolderOf(const fs::path& path, const SyncFunction& sync) {
    fs::path folder = path.parent_path();
    // A bare name such as "scores.db-pseudonym.key" has an empty parent path, which open would
    // refuse; its folder is the current one.
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && runSync(sync, fd) == 0;
    // Saved because close may overwrite errno, which systemError reads for the message.
    const int syncErrno = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) {
        errno = syncErrno;
        throw PseudonymKeyError(systemError("cannot flush the folder of pseudonym key file", path));
    }
}

// Writes the key to a private temporary file and links it into place, so a
// second server starting at the same moment either wins or reads a whole file.
// Returns false when another process created the file first.
bool publishGeneratedKey(const fs::path& path, const std::string& key, const SyncFunction& sync) {
    fs::path temporary = path;
    temporary += ".tmp." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw PseudonymKeyError(systemError("cannot create pseudonym key file", temporary));
    }
    std::string line = key + "\n";
    // The content is flushed before the link below; otherwise a power cut could leave the final
    // name on an incomplete key.
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && runSync(sync, fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        throw PseudonymKeyError(systemError("cannot write pseudonym key file", temporary));
    }
    // link fails with EEXIST when the name is taken, where rename would replace the file and with
    // it a key another server may already use.
    int linked = ::link(temporary.c_str(), path.c_str());
    int linkErrno = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) {
        if (linkErrno == EEXIST) {
            return false;
        }
        errno = linkErrno;
        throw PseudonymKeyError(systemError("cannot create pseudonym key file", path));
    }
    syncFolderOf(path, sync);
    return true;
}

} // namespace

fs::path generatedKeyPath(const fs::path& databasePath) {
    fs::path path = databasePath;
    // += extends the file name itself, "scores.db" becoming "scores.db-pseudonym.key"; /= would
    // make it a path below the database.
    path += "-pseudonym.key";
    return path;
}

// The first source that is set decides. If it is unusable this throws instead of trying the next,
// since a different key would change the pseudonyms.
PseudonymKey loadPseudonymKey(const PseudonymKeySettings& settings) {
    PseudonymKey result;
    if (settings.keyFile) {
        result.origin = "key file " + settings.keyFile->string();
        auto key = readKeyFile(*settings.keyFile, result.warnings);
        if (!key) {
            throw PseudonymKeyError("pseudonym key file " + settings.keyFile->string() + " does not exist");
        }
        result.key = std::move(*key);
        requireUsable(result.key, result.origin);
        return result;
    }
    if (settings.environmentKey) {
        result.origin = std::string("environment variable ") + kPseudonymKeyEnv;
        result.key = *settings.environmentKey;
        requireUsable(result.key, result.origin);
        return result;
    }

    const fs::path path = generatedKeyPath(settings.databasePath);
    result.origin = "stored key file " + path.string();
    if (auto key = readKeyFile(path, result.warnings)) {
        result.key = std::move(*key);
        requireUsable(result.key, result.origin);
        return result;
    }
    std::string fresh = randomHexKey();
    if (publishGeneratedKey(path, fresh, settings.sync)) {
        result.origin = "new key file " + path.string();
        result.key = std::move(fresh);
        return result;
    }
    // Another process linked its key between the read above and publishing, so the fresh one is
    // dropped and the winner's is read: both servers must give the same pseudonyms.
    auto key = readKeyFile(path, result.warnings);
    if (!key) {
        throw PseudonymKeyError("pseudonym key file " + path.string() + " vanished while starting");
    }
    result.key = std::move(*key);
    requireUsable(result.key, result.origin);
    return result;
}

} // namespace hf::server
