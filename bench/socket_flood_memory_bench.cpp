// Resident memory of the host while a game server floods it, against the idle host: the network
// manager with its default receive bound (AppConst::SocketReceiveQueueBytes, 8 MiB) connected to a
// loopback server that writes 100-byte frames as fast as the connection takes them.
//
// Two floods per repetition: scripts that never drain (the frame loop stalled) and a frame loop
// at 60 frames a second whose dispatch is slower than the flood (1 ms of work per drain). Baseline:
// the same process's resident memory with the manager built and idle, before the first flood
// (memory the allocator keeps after a flood counts against the floods that follow).
// Goal: the growth stays under the configured bound (ratio growth / bound below 1.0). Without the
// bound the host kept everything the server sent.
//
// Subject and baseline are measured in the same run, five repetitions of each mode; medians
// reported. Beside the resident growth, where it went: the peak of the scripts' heap
// (collectgarbage("count")) and of the C heap's bytes in use (mallinfo2), both over idle.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/net/network_manager.h"
#include "host/scripthost/lua_manager.h"
#include "socket_script_side.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kPayload = 100;
constexpr auto kFlood = 1500ms;
constexpr int kRepetitions = 5;

size_t ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Accepts one connection and writes frames to it until stopped; counts what went out.
class FloodServer {
public:
    FloodServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~FloodServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int Port() const { return m_port; }
    size_t Sent() const { return m_sent.load(); }

private:
    void Run() {
        int fd = ::accept(m_listener, nullptr, nullptr);
        timeval timeout{0, 50000}; // so that a closed window still sees the stop flag
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::vector<uint8_t> frames;
        for (int i = 0; i < 640; ++i) {
            frames.push_back(0);
            frames.push_back(static_cast<uint8_t>(kPayload));
            frames.insert(frames.end(), kPayload, static_cast<uint8_t>(i));
        }
        size_t at = 0;
        while (fd >= 0 && !m_stop) {
            ssize_t n = ::send(fd, frames.data() + at, frames.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                m_sent += static_cast<size_t>(n);
                at = (at + static_cast<size_t>(n)) % frames.size();
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                break;
            }
        }
        ::close(fd);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_sent{0};
    std::thread m_thread;
};

struct Host {
    Host() {
        network = host::AppFacade::Instance().AddManager<host::NetworkManager>(
            host::ManagerName::Network);
    }
    vantrok::bench::SocketScriptSide scripts{R"(
        frames = 0
        package.loaded["net.NetWork"] = {
            dispatch = function(key, buffer) frames = frames + 1 end,
        }
    )"};
    host::LuaManager* lua = scripts.lua;
    host::NetworkManager* network = nullptr;
};

struct Flood {
    size_t idle = 0;
    size_t peak = 0;
    size_t sent = 0;
    size_t scriptPeak = 0; // the scripts' heap
    size_t heapPeak = 0;   // the C heap in use
};

size_t ScriptHeapBytes(Host& host) {
    return static_cast<size_t>(lua_gc(host.lua->Runtime().State().L(), LUA_GCCOUNT, 0)) * 1024;
}

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// drainEvery: 0 for scripts that never drain.
Flood RunFlood(Host& host, std::chrono::milliseconds drainEvery, size_t idle) {
    Flood flood;
    FloodServer server;
    host::AppConst::SocketAddress = "127.0.0.1";
    host::AppConst::SocketPort = server.Port();
    flood.idle = idle;
    flood.peak = ResidentBytes();
    const size_t scriptIdle = ScriptHeapBytes(host);
    const size_t heapIdle = HeapInUse();
    host.network->SendConnect();
    const auto end = Clock::now() + kFlood;
    auto nextDrain = Clock::now();
    while (Clock::now() < end) {
        if (drainEvery.count() > 0 && Clock::now() >= nextDrain) {
            host::NetworkManager::DrainEvents();
            // The rest of a slow frame.
            std::this_thread::sleep_for(1ms);
            nextDrain += drainEvery;
        }
        flood.peak = std::max(flood.peak, ResidentBytes());
        flood.scriptPeak = std::max(
            flood.scriptPeak, ScriptHeapBytes(host) - std::min(scriptIdle, ScriptHeapBytes(host)));
        flood.heapPeak = std::max(flood.heapPeak, HeapInUse() - std::min(heapIdle, HeapInUse()));
        std::this_thread::sleep_for(2ms);
    }
    flood.sent = server.Sent();
    host.network->Close();
    host::NetworkManager::Clear();
    return flood;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main() {
    Host host;
    // Once, so that the drain's buffer pool has been made.
    host::NetworkManager::DrainEvents();
    const size_t idle = ResidentBytes();
    const double bound = static_cast<double>(host::AppConst::SocketReceiveQueueBytes);
    struct Mode {
        const char* name;
        std::chrono::milliseconds drainEvery;
        std::vector<double> idle, growth, sent, script, heap;
    };
    Mode modes[] = {{"scripts that never drain", 0ms, {}, {}, {}, {}, {}},
                    {"60 frames a second, 1 ms a drain", 16ms, {}, {}, {}, {}, {}}};
    // Mode by mode, the one that holds least first: the allocator keeps what a flood made
    // resident, so a lighter mode after a heavier one would only measure the heavier.
    for (Mode& mode : modes) {
        for (int repetition = 0; repetition < kRepetitions; ++repetition) {
            Flood flood = RunFlood(host, mode.drainEvery, idle);
            mode.idle.push_back(static_cast<double>(flood.idle));
            mode.growth.push_back(static_cast<double>(std::max(flood.peak, idle) - idle));
            mode.sent.push_back(static_cast<double>(flood.sent));
            mode.script.push_back(static_cast<double>(flood.scriptPeak));
            mode.heap.push_back(static_cast<double>(flood.heapPeak));
        }
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    for (const Mode& mode : modes) {
        const double growth = Median(mode.growth);
        fmt::print("socket flood, {} (medians of {}): idle host {:.1f} MiB resident, peak {:.1f} "
                   "MiB over it while the server sent {:.0f} MiB in {} ms; bound {:.0f} MiB: "
                   "ratio {:.2f} (goal < 1.00)\n",
                   mode.name, kRepetitions, Median(mode.idle) / kMiB, growth / kMiB,
                   Median(mode.sent) / kMiB, kFlood.count(), bound / kMiB, growth / bound);
        fmt::print(
            "  of which at their peaks: the scripts' heap {:.1f} MiB, the C heap in use {:.1f} "
            "MiB (the queue's own pages are neither)\n",
            Median(mode.script) / kMiB, Median(mode.heap) / kMiB);
    }
    return 0;
}
