/*
 * Runs a private nginx as a child process for the lifetime of an object. The constructor calls
 * TryStart up to a fixed number of times; each try picks a port, writes a config into the
 * temporary folder, spawns nginx and polls until the port accepts a connection. m_pid is above 0
 * while there is a child to end. Stop, called by the destructor and after a start-up time-out,
 * ends that child and resets it.
 */
#include "tests/common/loopback_nginx.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrok::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(5);
constexpr int kStartAttempts = 5;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Checks the TCP connection alone, without a TLS handshake or a request.
bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address = Loopback(port);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A file that does not exist yet reads as an empty string, so logs can be asked for before nginx
// has written them.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits for the child to end, at most until deadline; true when it has been reaped.
bool Reap(pid_t pid, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("Failed to open a socket");
    }
    // Port 0 asks the kernel to choose, and getsockname reads the choice back. The socket is
    // closed before returning, so the port is not reserved for the caller.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("Failed to find a free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

LoopbackNginx::LoopbackNginx(NginxOptions options) {
    std::string failure;
    // Another process may take the free port before nginx binds it: try a few.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Each failed try overwrites failure, so the exception carries the last one's reason.
        if (TryStart(options, &failure)) {
            return;
        }
    }
    throw std::runtime_error("Failed to start nginx: " + failure);
}

LoopbackNginx::~LoopbackNginx() {
    Stop();
}

std::string LoopbackNginx::AccessLog() const {
    return ReadAll(m_dir.Path() + "/access.log");
}

std::string LoopbackNginx::Url(std::string_view path, std::string_view host) const {
    return fmt::format("https://{}:{}{}", host, m_port, path);
}

bool LoopbackNginx::TryStart(const NginxOptions& options, std::string* failure) {
    m_port = FreeLoopbackPort();
    // The logs, pid file and temporary paths in the config all lie in this folder. "daemon off"
    // keeps the server in the spawned process, so m_pid is the process to wait for and signal.
    // Doubled braces come out of fmt as single ones.
    std::string dir = m_dir.Path();
    // One process, no user switch: it runs as the test does and reads the test's folders.
    std::string config = fmt::format(R"(daemon off;
master_process off;
worker_processes 1;
error_log {0}/error.log warn;
pid {0}/nginx.pid;
events {{ worker_connections 64; }}
http {{
    log_format requests escape=none '$request_method $uri $status range=$http_range if_range=$http_if_range';
    access_log {0}/access.log requests;
    client_body_temp_path {0}/body;
    proxy_temp_path {0}/proxy;
    fastcgi_temp_path {0}/fastcgi;
    uwsgi_temp_path {0}/uwsgi;
    scgi_temp_path {0}/scgi;
    types {{ text/plain txt; application/json json; application/zip zip; }}
    default_type application/octet-stream;
    server {{
        listen 127.0.0.1:{1} ssl;
        server_name localhost;
        ssl_certificate {2};
        ssl_certificate_key {3};
        root {4};
        {5}
    }}
}}
)",
                                     dir, m_port, options.certFile, options.keyFile, options.root,
                                     options.extraConfig);
    std::string configFile = dir + "/nginx.conf";
    // The temporary stream is closed at the end of this statement, so the whole config is on disk
    // before nginx starts.
    std::ofstream(configFile) << config;
    std::string errorLog = dir + "/error.log";
    std::string output = dir + "/output.log";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened for appending because later tries reuse the folder; the file may then hold output
    // from earlier tries as well.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the open above, since stderr becomes a copy of wherever stdout points by then.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string prefix = dir + "/";
    // "-e" names the error log from the command line, so errors met before the config is read land
    // there too.
    const char* argv[] = {"nginx",          "-p",   prefix.c_str(), "-c", configFile.c_str(), "-e",
                          errorLog.c_str(), nullptr};
    int spawned =
        ::posix_spawnp(&m_pid, "nginx", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (spawned != 0) {
        m_pid = -1;
        *failure = fmt::format("cannot run nginx: {}", std::strerror(spawned));
        return false;
    }

    auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline) {
        int status = 0;
        // Looked at before the port: if another process took the port, nginx exits, and a
        // connection attempt alone could reach that other process. A child found here is already
        // reaped, so m_pid is cleared to keep Stop from signalling a reused pid.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            *failure = ReadAll(errorLog) + ReadAll(output);
            return false;
        }
        if (Accepts(m_port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *failure = "no answer on port " + std::to_string(m_port) + ": " + ReadAll(errorLog);
    // Without this the next try would overwrite m_pid and leave the running child behind.
    Stop();
    return false;
}

void LoopbackNginx::Stop() {
    // Makes repeated calls harmless, and keeps -1 away from kill, where it would address every
    // process we may signal.
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    // SIGTERM gets 5 seconds and SIGKILL up to 5 more, so stopping takes about 10 seconds at
    // worst.
    if (!Reap(m_pid, Clock::now() + kStopTimeout)) {
        ::kill(m_pid, SIGKILL);
        Reap(m_pid, Clock::now() + kStopTimeout);
    }
    m_pid = -1;
}

} // namespace vantrok::test
