// Runs a program and prints what it used: "MAXRSS_KB CPU_US EXIT" on standard
// output. The start-up benchmark measures its children through this: a child
// the benchmark spawned itself would report the benchmark's own resident size
// as its peak (Linux keeps the largest size of the memory a process had before
// its exec, and a spawned child starts in its parent's), which hid the bare
// window's real peak. This program is small, so what its child inherits is too.
//
//   child_usage PROGRAM [ARGS...]     (the program's own output is discarded)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage use{};
    if (::wait4(pid, &status, 0, &use) != pid) return 1;
    const long cpu = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000L + use.ru_utime.tv_usec +
                     use.ru_stime.tv_usec;
    std::printf("%ld %ld %d\n", use.ru_maxrss, cpu, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
