// Frames per second from the game server to the scripts' dispatch: socket I/O thread, framing,
// the locked queue, the per-frame drain and "DispatchMessage" into a Lua dispatch function, for
// 100-byte frames on loopback. Baseline: a plain blocking read loop over the same bytes on a
// loopback connection of its own. Goal: at least 0.3x the baseline's frames per second,
// moonshot 0.5x. The floor: what the path cannot go below while it gives the scripts one new
// value per frame that they may keep (a protected call with a fresh userdata holding a copy of the
// frame's bytes, with a metatable and no finalizer, and nothing else). Also counted: the main
// thread's heap allocations per dispatched frame (the scripts' own values come from the runtime's
// allocator and are not counted).
//
// Subject, floor and baseline run interleaved, five repetitions each; medians are reported.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "allocation_count.h"
#include "engine/core/engine.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/net/network_manager.h"
#include "host/scripthost/lua_manager.h"
#include "interleaved.h"
#include "socket_script_side.h"

namespace {

double g_allocationsPerFrame = -1;

constexpr size_t kPayload = 100;
constexpr size_t kFrames = 20000;

std::vector<uint8_t> Stream() {
    std::vector<uint8_t> bytes;
    bytes.reserve(kFrames * (kPayload + 2));
    for (size_t i = 0; i < kFrames; ++i) {
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(kPayload));
        bytes.insert(bytes.end(), kPayload, static_cast<uint8_t>(i));
    }
    return bytes;
}

// A loopback server that accepts one connection and writes the whole stream to it.
class Server {
public:
    Server() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Server() {
        if (m_sender.joinable()) {
            m_sender.join();
        }
        ::close(m_listener);
    }
    int Port() const { return m_port; }
    // Accepts on a thread of its own and sends the stream, then closes.
    void Serve(const std::vector<uint8_t>& stream) {
        m_sender = std::thread([this, &stream] {
            int fd = ::accept(m_listener, nullptr, nullptr);
            size_t sent = 0;
            while (fd >= 0 && sent < stream.size()) {
                ssize_t n = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
            // Keep the connection until the reader has everything.
            char scratch[64];
            while (fd >= 0 && ::recv(fd, scratch, sizeof scratch, 0) > 0) {
            }
            ::close(fd);
        });
    }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_sender;
};

// The main scene's managers with a script dispatch that counts the frames it is given.
struct ScriptSide {
    vantrok::bench::SocketScriptSide side{R"(
        frames = 0
        package.loaded["net.NetWork"] = {
            dispatch = function(key, buffer)
                if key == 0 then
                    frames = frames + 1
                end
            end,
        }
    )"};
    host::LuaManager* lua = side.lua;
    size_t Frames() {
        if (!count.IsValid()) {
            count = lua->Runtime()
                        .State()
                        .DoString("return function() return frames end")[0]
                        .AsFunction();
        }
        return static_cast<size_t>(count.Invoke<double>().value_or(0));
    }
    script::LuaFunction count;
};

void BM_WholePath(benchmark::State& state) {
    const auto stream = Stream();
    ScriptSide scripts;
    for (auto _ : state) {
        Server server;
        server.Serve(stream);
        host::AppConst::SocketAddress = "127.0.0.1";
        host::AppConst::SocketPort = server.Port();
        auto* manager = host::AppFacade::Instance().AddManager<host::NetworkManager>(
            host::ManagerName::Network);
        size_t start = scripts.Frames();
        manager->SendConnect();
        // The network manager's per-frame drain; an idle frame gives the processor away.
        uint64_t allocations = 0;
        while (scripts.Frames() - start < kFrames) {
            const uint64_t before = vantrok::bench::AllocationsOnThisThread();
            const size_t drained = host::NetworkManager::DrainEvents();
            if (drained == 0) {
                std::this_thread::yield();
            } else {
                allocations += vantrok::bench::AllocationsOnThisThread() - before;
            }
        }
        manager->Close();
        g_allocationsPerFrame = static_cast<double>(allocations) / kFrames;
    }
    host::NetworkManager::Clear();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

// What the path cannot go below with one script value per frame that the scripts may keep: the
// scripts' dispatch called per frame, in the same state, with a fresh userdata holding a copy of
// the frame as delivered (its 4-byte size and the frame), with a metatable and nothing else (no
// socket, no queue, no facade, no host object, no finalizer).
void BM_ScriptCallFloor(benchmark::State& state) {
    ScriptSide scripts;
    const auto stream = Stream();
    lua_State* L = scripts.lua->Runtime().State().L();
    scripts.lua->Runtime().State().DoString(
        "dispatchOnly = package.loaded['net.NetWork'].dispatch");
    lua_getglobal(L, "dispatchOnly");
    int dispatch = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    int metatable = luaL_ref(L, LUA_REGISTRYINDEX);
    constexpr size_t kFrame = kPayload + 2;
    constexpr size_t kDelivered = 4 + kFrame;
    for (auto _ : state) {
        for (size_t i = 0; i < kFrames; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, dispatch);
            lua_pushinteger(L, 0);
            auto* value = static_cast<uint8_t*>(lua_newuserdata(L, kDelivered));
            const uint32_t size = kFrame;
            std::memcpy(value, &size, 4);
            std::memcpy(value + 4, stream.data() + i * kFrame, kFrame);
            lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
            lua_setmetatable(L, -2);
            if (lua_pcall(L, 2, 0, 0) != 0) {
                lua_pop(L, 1);
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

void BM_BlockingReadLoop(benchmark::State& state) {
    const auto stream = Stream();
    uint64_t checksum = 0;
    for (auto _ : state) {
        Server server;
        server.Serve(stream);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The same read size as the socket's, and the frames counted from their lengths.
        std::vector<uint8_t> chunk(8192);
        size_t total = 0;
        size_t frames = 0;
        size_t skip = 0;   // payload bytes of the current frame still to come
        size_t header = 0; // length bytes of the next frame seen so far
        size_t length = 0;
        while (total < stream.size()) {
            ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) {
                break;
            }
            size_t count = static_cast<size_t>(n);
            for (size_t at = 0; at < count;) {
                if (skip > 0) {
                    size_t step = std::min(skip, count - at);
                    skip -= step;
                    at += step;
                    continue;
                }
                length = (length << 8) | chunk[at++];
                if (++header == 2) {
                    skip = length;
                    header = 0;
                    length = 0;
                    ++frames;
                }
            }
            total += count;
            checksum += chunk[count - 1];
        }
        if (frames != kFrames) {
            state.SkipWithError("the blocking read loop lost frames");
        }
        ::close(fd);
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

} // namespace

BENCHMARK(BM_WholePath)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ScriptCallFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_BlockingReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

int main(int argc, char** argv) {
    vantrok::bench::InitializeInterleaved(argc, argv, 5);
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Milliseconds per iteration of kFrames frames.
    auto rate = [](double ms) { return ms > 0 ? kFrames / (ms / 1e3) : 0.0; };
    const double path = rate(reporter.Median("BM_WholePath"));
    const double floor = rate(reporter.Median("BM_ScriptCallFloor"));
    const double baseline = rate(reporter.Median("BM_BlockingReadLoop"));
    if (baseline > 0 && path > 0) {
        fmt::print("socket frames (medians): {:.0f} frames/s through the whole path, {:.0f} "
                   "frames/s blocking read loop: ratio {:.2f}x (goal >= 0.30x, moonshot >= "
                   "0.50x); {:.2f} heap allocations a frame on the main thread\n",
                   path, baseline, path / baseline, g_allocationsPerFrame);
        fmt::print("floor: {:.0f} frames/s with one protected call and one fresh script value "
                   "holding the frame per frame and nothing else: ratio {:.2f}x of the read loop, "
                   "{:.2f}x of it reached by the path\n",
                   floor, floor / baseline, path / floor);
    }
    benchmark::Shutdown();
    return 0;
}
