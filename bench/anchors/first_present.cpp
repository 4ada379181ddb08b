// Preloaded into the start-up benchmark's children (LD_PRELOAD): notes when
// the first frame has been presented, the moment a player sees it, apart from
// the program's teardown and exit. Writes CLOCK_MONOTONIC in nanoseconds once
// SDL_RenderPresent first returns, to the file HF_FIRST_PRESENT_FILE names.
// The game and the bare windows carry it alike.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" void SDL_RenderPresent(void* renderer) {
    using Present = void (*)(void*);
    static const Present real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    static std::atomic<bool> noted{false};
    if (real) real(renderer);
    if (noted.exchange(true)) return;
    const char* file = std::getenv("HF_FIRST_PRESENT_FILE");
    if (!file) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%lld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::write(fd, line, static_cast<std::size_t>(n)) != n) std::remove(file);
    ::close(fd);
}
