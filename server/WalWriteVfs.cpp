#include "server/WalWriteVfs.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace hf::server {

namespace {

constexpr const char* kName = "holdfast-wal";
constexpr std::size_t kWalFrameHeader = 24;
// The default VFS writes at most 128 KiB - 1 bytes in one call (it masks the
// length), so what is held stays within 64 KiB.
constexpr std::size_t kMaxHeld = 64 << 10;

sqlite3_vfs* baseVfs = nullptr; // set once, before this VFS is registered

sqlite3_vfs* realVfs() { return baseVfs; }

struct File {
    sqlite3_file base; // its methods: the ones below
    sqlite3_file* real;
    bool wal;
    std::string held; // frames not written yet, from heldAt on
    sqlite3_int64 heldAt = 0;
    sqlite3_int64 commitPageAt = -1; // where the held commit frame's page goes
    File* walOfDatabase = nullptr;   // a database's: its WAL, while open
    File* databaseOfWal = nullptr;   // a WAL's: its database
};

constexpr std::size_t kFileBytes = (sizeof(File) + 15) / 16 * 16; // the real file follows

File* own(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
sqlite3_file* real(sqlite3_file* file) { return own(file)->real; }

int writeHeld(File* f) {
    if (f->held.empty()) {
        return SQLITE_OK;
    }
    const int rc = f->real->pMethods->xWrite(f->real, f->held.data(), static_cast<int>(f->held.size()), f->heldAt);
    f->held.clear();
    f->commitPageAt = -1;
    return rc;
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

int fileClose(sqlite3_file* file) {
    File* f = own(file);
    const int written = writeHeld(f);
    if (f->databaseOfWal) {
        f->databaseOfWal->walOfDatabase = nullptr;
    }
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    f->~File();
    return written != SQLITE_OK ? written : rc;
}

int fileRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    if (const int rc = writeHeld(own(file)); rc != SQLITE_OK) {
        return rc;
    }
    return real(file)->pMethods->xRead(real(file), out, amount, offset);
}

int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File* f = own(file);
    if (!f->wal) {
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    if (!f->held.empty() && (offset != f->heldAt + static_cast<sqlite3_int64>(f->held.size()) ||
                             f->held.size() + static_cast<std::size_t>(amount) > kMaxHeld)) {
        if (const int rc = writeHeld(f); rc != SQLITE_OK) {
            return rc;
        }
    }
    if (f->held.empty()) {
        f->heldAt = offset;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    f->held.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(amount));
    if (static_cast<std::size_t>(amount) == kWalFrameHeader && bigEndian32(bytes + 4) != 0) {
        // A commit frame's header (it holds the database's size after the
        // commit): its page comes next, and then the commit is published.
        f->commitPageAt = offset + amount;
        return SQLITE_OK;
    }
    if (offset == f->commitPageAt) {
        return writeHeld(f);
    }
    return SQLITE_OK;
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    if (const int rc = writeHeld(own(file)); rc != SQLITE_OK) {
        return rc;
    }
    return real(file)->pMethods->xTruncate(real(file), size);
}

int fileSync(sqlite3_file* file, int flags) {
    if (const int rc = writeHeld(own(file)); rc != SQLITE_OK) {
        return rc;
    }
    return real(file)->pMethods->xSync(real(file), flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    if (const int rc = writeHeld(own(file)); rc != SQLITE_OK) {
        return rc;
    }
    return real(file)->pMethods->xFileSize(real(file), size);
}

int fileLock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int fileUnlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int fileCheckReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int fileDeviceCharacteristics(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
// SQLite publishes a commit to the other connections after a barrier. The
// commit frame's page has written the frames before that; should a version of
// SQLite write them otherwise, they are written here, as the commit cannot
// be published without them (and cannot fail any more: the process stops).
void fileShmBarrier(sqlite3_file* file) {
    if (File* wal = own(file)->walOfDatabase; wal && !wal->held.empty() && writeHeld(wal) != SQLITE_OK) {
        std::abort();
    }
    real(file)->pMethods->xShmBarrier(real(file));
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag) { return real(file)->pMethods->xShmUnmap(real(file), deleteFlag); }
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    if (const int rc = writeHeld(own(file)); rc != SQLITE_OK) {
        return rc;
    }
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* p) {
    return real(file)->pMethods->xUnfetch(real(file), offset, p);
}

// Made for the real file's methods at its opening (the default VFS's files
// are of version 3: with shared memory and memory maps).
sqlite3_io_methods methodsFor(const sqlite3_io_methods& realMethods) {
    sqlite3_io_methods methods{};
    methods.iVersion = realMethods.iVersion < 3 ? realMethods.iVersion : 3;
    methods.xClose = fileClose;
    methods.xRead = fileRead;
    methods.xWrite = fileWrite;
    methods.xTruncate = fileTruncate;
    methods.xSync = fileSync;
    methods.xFileSize = fileSize;
    methods.xLock = fileLock;
    methods.xUnlock = fileUnlock;
    methods.xCheckReservedLock = fileCheckReservedLock;
    methods.xFileControl = fileControl;
    methods.xSectorSize = fileSectorSize;
    methods.xDeviceCharacteristics = fileDeviceCharacteristics;
    if (methods.iVersion >= 2) {
        methods.xShmMap = fileShmMap;
        methods.xShmLock = fileShmLock;
        methods.xShmBarrier = fileShmBarrier;
        methods.xShmUnmap = fileShmUnmap;
    }
    if (methods.iVersion >= 3) {
        methods.xFetch = fileFetch;
        methods.xUnfetch = fileUnfetch;
    }
    return methods;
}

const sqlite3_io_methods* methodsOf(const sqlite3_io_methods* realMethods) {
    // One set for every file: the default VFS gives all its files the same
    // version of methods.
    static const sqlite3_io_methods methods = methodsFor(*realMethods);
    return &methods;
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = new (file) File{};
    f->base.pMethods = nullptr; // until the real file is open
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kFileBytes);
    f->wal = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = realVfs()->xOpen(realVfs(), name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        if (f->real->pMethods) {
            f->real->pMethods->xClose(f->real);
        }
        f->~File();
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f->base.pMethods = methodsOf(f->real->pMethods);
    if (f->wal) {
        // The database's file is this VFS's too (one connection opens both).
        if (sqlite3_file* database = sqlite3_database_file_object(name);
            database && database->pMethods == f->base.pMethods) {
            f->databaseOfWal = own(database);
            own(database)->walOfDatabase = f;
        }
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return realVfs()->xDelete(realVfs(), name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return realVfs()->xAccess(realVfs(), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return realVfs()->xFullPathname(realVfs(), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return realVfs()->xDlOpen(realVfs(), name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { realVfs()->xDlError(realVfs(), size, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return realVfs()->xDlSym(realVfs(), handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { realVfs()->xDlClose(realVfs(), handle); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) { return realVfs()->xRandomness(realVfs(), size, out); }
int vfsSleep(sqlite3_vfs*, int micros) { return realVfs()->xSleep(realVfs(), micros); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return realVfs()->xCurrentTime(realVfs(), out); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) { return realVfs()->xGetLastError(realVfs(), size, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return realVfs()->xCurrentTimeInt64(realVfs(), out); }

} // namespace

const char* walWriteVfsName() {
    static std::once_flag once;
    std::call_once(once, [] {
        static sqlite3_vfs vfs{};
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        baseVfs = base;
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(kFileBytes) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = kName;
        vfs.pAppData = base;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

} // namespace hf::server
