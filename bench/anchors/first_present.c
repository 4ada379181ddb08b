// Preloaded into the start-up benchmark's children (LD_PRELOAD): notes when
// the first frame has been presented, the moment a player sees it, apart from
// the program's teardown and exit. Writes CLOCK_MONOTONIC in nanoseconds once
// SDL_RenderPresent first returns, and the peak resident size until then in
// kilobytes (VmHWM: what the first frame needed, before anything loaded
// after it), to the file HF_FIRST_PRESENT_FILE names.
// The game and the bare windows carry it alike; it is C, so that it brings
// no library the bare window does not already have.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

void SDL_RenderPresent(void* renderer);

void SDL_RenderPresent(void* renderer) {
    typedef void (*Present)(void*);
    static atomic_int noted;
    Present real;
    // POSIX's way to take a function from dlsym.
    *(void**)&real = dlsym(RTLD_NEXT, "SDL_RenderPresent");
    if (real) real(renderer);
    if (atomic_exchange(&noted, 1)) return;
    const char* file = getenv("HF_FIRST_PRESENT_FILE");
    if (!file) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long peakKb = 0;
    FILE* status = fopen("/proc/self/status", "re");
    if (status) {
        char field[128];
        while (fgets(field, sizeof field, status))
            if (strncmp(field, "VmHWM:", 6) == 0) peakKb = strtol(field + 6, NULL, 10);
        fclose(status);
    }
    char line[64];
    const int n = snprintf(line, sizeof line, "%lld %ld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec, peakKb);
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (write(fd, line, (size_t)n) != n) remove(file);
    close(fd);
}
