#pragma once
// Runs the real holdfast-server binary for end-to-end tests: on 127.0.0.1,
// port 0, its standard error in a file. The constructor returns once the
// server has printed its "listening on" line; the destructor kills a server
// that is still running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hf::server::test {

inline const char* serverBinary() { return HF_TEST_BIN_DIR "/holdfast-server"; }

struct ServerLaunch {
    std::vector<std::string> args;            // after the program name
    std::map<std::string, std::string> env{}; // added to a copy of ours
    std::filesystem::path stderrFile{};
    std::string binary{}; // empty: this build's holdfast-server
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ServerProcess {
public:
    // Safety limit for a broken server, not a measured time.
    static constexpr auto kPatience = std::chrono::seconds(30);

    explicit ServerProcess(const ServerLaunch& launch) : stderrFile_(launch.stderrFile) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = spawn(launch, out[1]);
        ::close(out[1]);
        stdout_ = out[0];
        std::string line = readLine();
        const std::string prefix = "listening on 127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) {
            const int status = stop(SIGKILL);
            throw std::runtime_error("server did not start (status " + std::to_string(status) + "), stdout: \"" + line +
                                     "\", stderr: " + readFile(stderrFile_));
        }
        port_ = std::stoi(line.substr(prefix.size()));
    }

    ~ServerProcess() {
        if (pid_ > 0) {
            stop(SIGKILL);
        }
        if (stdout_ >= 0) {
            ::close(stdout_);
        }
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Sends the signal and waits; the exit code, or 128 + signal when killed.
    int stop(int signal = SIGTERM) {
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(pid_, signal);
        const int status = waitFor(pid_);
        pid_ = -1;
        return status;
    }

    // Runs the binary to its end and returns its exit code (for start-up errors).
    static int runToExit(const ServerLaunch& launch) {
        int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t pid = spawn(launch, devnull);
        ::close(devnull);
        return waitFor(pid);
    }

private:
    static pid_t spawn(const ServerLaunch& launch, int stdoutFd) {
        const std::string binary = launch.binary.empty() ? serverBinary() : launch.binary;
        std::vector<std::string> argStrings{binary};
        argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
        std::vector<char*> argv;
        for (auto& a : argStrings) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        // Our own environment without the service's secrets, so a key set on the
        // test machine cannot change what the tests see, plus the launch's variables.
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "HOLDFAST_PSEUDONYM_KEY=", 23) != 0 &&
                std::strncmp(*e, "HOLDFAST_REDIS_PASSWORD=", 24) != 0) {
                envStrings.emplace_back(*e);
            }
        }
        for (const auto& [name, value] : launch.env) {
            envStrings.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& e : envStrings) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        const std::string errPath = launch.stderrFile.empty() ? "/dev/null" : launch.stderrFile.string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
        }
        return pid;
    }

    static int waitFor(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -2; // hung: not a clean stop
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    // The first line of standard output, or what arrived before it closed.
    std::string readLine() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{stdout_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (::read(stdout_, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                break;
            }
            line.push_back(c);
        }
        return line;
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = 0;
    std::filesystem::path stderrFile_;
};

} // namespace hf::server::test
