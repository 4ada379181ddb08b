#include "engine/web/WebStorage.h"

#include <emscripten.h>
#include <sys/stat.h>

namespace engine::web {
namespace {

// Defined by the page's script (engine/web/page/pre.js): one copy at a time,
// and one more after it when asked meanwhile. (On the page's thread, where
// the file system is, when the game runs in a worker.)
void hf_persist_storage() {
    MAIN_THREAD_ASYNC_EM_ASM({ Module["holdfastPersist"](); });
}

} // namespace

int syncToBrowserStorage(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) hf_persist_storage();
    return 0;
}

} // namespace engine::web
