/*
 * Spawns a child with stdout and stderr on two pipes and collects both in one poll loop, so
 * neither can fill up and block the child while the other is read. The loop ends when both pipes
 * close or the time limit passes; the child is then reaped and its exit code and memory use are
 * recorded.
 */
#include "tests/common/process.h"

#include <algorithm>
#include <chrono>
#include <csignal>

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrok::test {

ProcessResult RunProcess(const std::vector<std::string>& args, double timeoutSeconds,
                         const std::function<bool()>& killWhen) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        result.err = "pipe failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must hold at least the program's path. The
    // list has to end with a null pointer.
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + args[0];
        return result;
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buffer[8192];
    // Waits for the pipes, not for the child's exit: a grandchild that keeps them open can hold
    // the loop until the time limit.
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // After this kill the loop goes on, so output already in the pipes is still collected.
        if (killWhen && !result.killed && killWhen()) {
            result.killed = true;
            kill(pid, SIGKILL);
        }
        // Wakes every 10 ms while killWhen has to be asked; otherwise it sleeps for all the time
        // left.
        const int wait = killWhen && !result.killed ? std::min<int>(10, static_cast<int>(left))
                                                    : static_cast<int>(left);
        if (poll(fds, 2, wait) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, and the clean-up below does too.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child; Linux gives ru_maxrss in KiB.
    wait4(pid, &status, 0, &usage);
    result.peakRssKiB = usage.ru_maxrss;
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

std::string BuiltProgram(const std::string& relativePath) {
    return std::string(VANTROK_BINARY_DIR) + "/" + relativePath;
}

} // namespace vantrok::test
