/*
 * Drives a real loopback connection against a running engine and a Lua state, and checks what the
 * scripts receive and what the server side reads. The fixture registers the managers, stubs the
 * script modules and points the static address settings at its own TCP peer. A test then asks for
 * a connection, lets the peer accept it, exchanges bytes and steps the engine until the expected
 * number of events shows up in Lua. Events move only while frames run, so a test that has not
 * stepped the engine has seen nothing yet. The facade and the settings are process-wide, so each
 * test sets them up again and clears them afterwards.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/noti_const.h"
#include "host/host_bindings.h"
#include "host/net/network_manager.h"
#include "host/net/protocal.h"
#include "host/net/socket_command.h"
#include "host/scripthost/lua_manager.h"
#include "tests/common/tcp_peer.h"

namespace {

using namespace std::chrono_literals;
using host::NetworkManager;
using Bytes = std::vector<uint8_t>;

// The scripts' side: "net.NetWork".dispatch records (key, bytes) in the global `got`.
constexpr const char* kNetWork = R"(
got = {}
package.loaded["net.NetWork"] = {
    dispatch = function(key, buffer)
        got[#got + 1] = { key = key, bytes = buffer:ToBytes() }
    end,
}
Network = {
    Start = function() started = (started or 0) + 1 end,
    Unload = function() unloaded = true end,
    Echo = function(a, b) echoed = a .. b end,
}
)";

// The whole path from the server to the scripts: socket, framing, locked queue, the network
// manager's per-frame drain, "DispatchMessage", SocketCommand, the script function.
class ThreadedNetworkManager : public testing::Test {
protected:
    ThreadedNetworkManager() : engine(Def()) {
        engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("main");
        engine::GameObject::Create("GameManager");
        host::AppFacade::Release();
        auto& facade = host::AppFacade::Instance();
        facade.Facade::Release(); // the instance one: forget earlier managers
        // Without this registration a drained event would find no command to carry it on to the
        // script function.
        facade.RegisterCommand(host::NotiConst::DISPATCH_MESSAGE,
                               host::CommandOf<host::SocketCommand>());
        host::BindScriptClasses();
        lua = facade.AddManager<host::LuaManager>(host::ManagerName::Lua);
        manager = facade.AddManager<NetworkManager>(host::ManagerName::Network);
        // Filling package.loaded puts the stub where Lua's require looks first, so no script file
        // is searched for.
        lua->Runtime().State().DoString(kNetWork);
        // These settings are static and must be in place before a test calls SendConnect, which
        // takes no address of its own.
        host::AppConst::SocketAddress = peer.Host();
        host::AppConst::SocketPort = peer.Port();
    }
    // The body runs before the members are destroyed, so the engine still exists while the static
    // state is cleared. The receive bound is not reset here; tests that change it put it back
    // themselves.
    ~ThreadedNetworkManager() override {
        NetworkManager::Clear();
        host::AppConst::SocketAddress.clear();
        host::AppConst::SocketPort = 0;
        host::AppFacade::Release();
    }
    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 0.016;
        return def;
    }
    // Counts rows in the Lua table, so an event counts once dispatch has recorded it, not when it
    // enters the queue.
    int Got() {
        return static_cast<int>(lua->Runtime().State().DoString("return #got")[0].AsNumber());
    }
    // The index starts at 0 while Lua tables start at 1, so Event(0) reads got[1]. Callers check
    // Got() first, because a missing row would make the script index nil. Building the bytes from
    // begin and end keeps zero bytes.
    std::pair<int, Bytes> Event(int index) {
        auto r = lua->Runtime().State().DoString("local e = got[" + std::to_string(index + 1) +
                                                 "] return e.key, e.bytes");
        const std::string& text = r[1].AsString();
        return {static_cast<int>(r[0].AsNumber()), Bytes(text.begin(), text.end())};
    }
    // Runs frames until `count` events reached the scripts or the time-out passes.
    void Frames(int count, std::chrono::milliseconds timeout = 5s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // A time-out does not fail here, so callers assert Got() afterwards. One step may deliver
        // several events, so the count can pass the target.
        while (Got() < count && std::chrono::steady_clock::now() < deadline) {
            engine.Step();
            // Gives the socket's own thread real time to move bytes between frames.
            std::this_thread::sleep_for(1ms);
        }
    }

    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    vantrok::test::TcpPeer peer;
    engine::Engine engine;
    // Raw pointers that own nothing; the manager's must not be used once a test has destroyed it.
    host::LuaManager* lua = nullptr;
    NetworkManager* manager = nullptr;
};

TEST_F(ThreadedNetworkManager, ServerFramesReachTheScriptsDispatchWithTheirExactBytes) {
    manager->SendConnect();
    ASSERT_TRUE(peer.Accept());
    Frames(1);
    ASSERT_EQ(Got(), 1);
    EXPECT_EQ(Event(0), (std::pair<int, Bytes>{host::Protocal::Connect, {}}));

    // One write holds two frames, each led by a big-endian 16-bit payload length: 0,3 before 7,0,9
    // and 0,1 before 5.
    ASSERT_TRUE(peer.Send(Bytes{0, 3, 7, 0, 9, 0, 1, 5}));
    Frames(3);
    ASSERT_EQ(Got(), 3);
    // The scripts get the whole frame behind a little-endian 32-bit count that includes the two
    // header bytes: 3 + 2 = 5, hence 5,0,0,0.
    EXPECT_EQ(Event(1), (std::pair<int, Bytes>{0, {5, 0, 0, 0, 0, 3, 7, 0, 9}}));
    EXPECT_EQ(Event(2), (std::pair<int, Bytes>{0, {3, 0, 0, 0, 0, 1, 5}}));

    peer.Close();
    Frames(4);
    ASSERT_EQ(Got(), 4);
    // The close event carries its own code as two little-endian bytes.
    EXPECT_EQ(Event(3), (std::pair<int, Bytes>{host::Protocal::Disconnect, {103, 0}}));
}

// The manager applies the configured receive bound: while the frame loop does not drain, a
// flooding server's writes stall; once it drains, every frame reaches the scripts, then the close.
TEST_F(ThreadedNetworkManager, AFloodStallsAtTheConfiguredBoundAndEveryFrameArrivesLater) {
    const size_t configured = host::AppConst::SocketReceiveQueueBytes;
    host::AppConst::SocketReceiveQueueBytes = 256 * 1024;
    manager->SendConnect();
    // Restored before the first assertion, so an early exit cannot leak the small bound into later
    // tests. This relies on SendConnect having applied it already.
    host::AppConst::SocketReceiveQueueBytes = configured;
    ASSERT_TRUE(peer.Accept());
    constexpr size_t kPayload = 1000;
    // 1000 splits into 3 and 232, since 3 * 256 + 232 = 1000. The resize keeps these two bytes and
    // fills the rest, giving 1002 bytes a frame.
    Bytes frame{kPayload >> 8, kPayload & 0xFF};
    frame.resize(kPayload + 2, 0x5A);
    constexpr size_t kMaxFlood = size_t{256} << 20;
    // No frame is stepped during the flood, so nothing drains the queue and the writes can stall.
    const size_t sent = peer.Flood(frame, 300ms, kMaxFlood);
    EXPECT_LT(sent, kMaxFlood) << "the server's writes never stalled";
    EXPECT_TRUE(manager->IsConnected());
    peer.Close();
    // Integer division leaves out a frame cut off by the stall: 2505 bytes sent would be 2 whole
    // frames.
    const int frames = static_cast<int>(sent / frame.size());
    // Two more events than frames: the connect before them and the disconnect after them.
    Frames(frames + 2, 20s);
    ASSERT_EQ(Got(), frames + 2);
    EXPECT_EQ(Event(1).second.size(), kPayload + 6);
    EXPECT_EQ(Event(frames + 1).first, host::Protocal::Disconnect);
}

// The scripts may keep the buffers they are given: each still reads its own frame after many more
// frames, the drain's collections and the scripts' own; a kept buffer is for reading only. The
// bound is small, so that the frames handed over make the drain collect many times.
TEST_F(ThreadedNetworkManager, KeptBuffersReadTheirOwnFrameAfterCollectionsAndRefuseWrites) {
    // Replaces the fixture's dispatch and records no bytes, so Event() cannot be used in this
    // test; the buffers themselves are kept instead.
    lua->Runtime().State().DoString(R"(
        kept = {}
        package.loaded["net.NetWork"].dispatch = function(key, buffer)
            got[#got + 1] = { key = key }
            if key == 0 then
                kept[#kept + 1] = buffer
                if #got % 50 == 0 then collectgarbage() end
            end
        end
    )");
    const size_t configured = host::AppConst::SocketReceiveQueueBytes;
    host::AppConst::SocketReceiveQueueBytes = 256 * 1024;
    manager->SendConnect();
    host::AppConst::SocketReceiveQueueBytes = configured;
    ASSERT_TRUE(peer.Accept());
    constexpr int kFrames = 600;
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) {
        // Sizes run from 500 to 1099, and each frame's bytes start at its own number, so a buffer
        // reading another frame's memory shows up. With headers the stream is 480,900 bytes, above
        // the 262,144 bound.
        const size_t payload = 500 + i;
        stream.push_back(static_cast<uint8_t>(payload >> 8));
        stream.push_back(static_cast<uint8_t>(payload & 0xFF));
        for (size_t at = 0; at < payload; ++at) {
            stream.push_back(static_cast<uint8_t>(i + at));
        }
    }
    // More than the bound: the send waits for the frame loop's drains.
    bool sent = false;
    // The send needs a thread of its own because this one must keep stepping frames for it to
    // finish.
    std::thread sender([&] { sent = peer.Send(stream); });
    Frames(kFrames + 1, 20s);
    // Joining makes the read of `sent` below well ordered, and must come before any assertion that
    // could leave the test with the thread still running.
    sender.join();
    ASSERT_TRUE(sent);
    ASSERT_EQ(Got(), kFrames + 1);
    // Each buffer is read from its start: the 32-bit count, the two header bytes, then the
    // payload. The byte check wraps at 256 just as the cast did when the stream was built.
    auto r = lua->Runtime().State().DoString(R"(
        collectgarbage()
        local bad = 0
        for i, buffer in ipairs(kept) do
            local n = i - 1
            local size = buffer:ReadInt()
            local payload = buffer:ReadByte() * 256 + buffer:ReadByte()
            local ok = size == payload + 2 and payload == 500 + n and buffer.Remaining == payload
            for at = 0, payload - 1 do
                ok = ok and buffer:ReadByte() == (n + at) % 256
            end
            if not ok then bad = bad + 1 end
        end
        local wrote, err = pcall(function() kept[1]:WriteByte(1) end)
        return #kept, bad, wrote, tostring(err), kept[1].Length
    )");
    ASSERT_EQ(r.size(), 5U);
    EXPECT_EQ(r[0].AsNumber(), kFrames);
    EXPECT_EQ(r[1].AsNumber(), 0);
    EXPECT_FALSE(r[2].AsBoolean());
    EXPECT_NE(r[3].AsString().find("for reading only"), std::string::npos) << r[3].AsString();
    EXPECT_EQ(r[4].AsNumber(), 4 + 2 + 500);
}

// A script may queue the buffer it was given as an event of its own: it comes back on a later
// frame with its bytes, read from where the script left it.
TEST_F(ThreadedNetworkManager, AReceivedBufferQueuedByTheScriptsComesBackAsItWas) {
    // Bytes and remaining length are recorded before the read moves the position. Only key 0 is
    // queued again, so the event with key 7 does not requeue itself forever.
    lua->Runtime().State().DoString(R"(
        package.loaded["net.NetWork"].dispatch = function(key, buffer)
            got[#got + 1] = { key = key, bytes = buffer:ToBytes(), left = buffer.Remaining }
            if key == 0 then
                buffer:ReadInt()
                LuaHelper.GetNetManager():AddEvent(7, buffer)
            end
        end
    )");
    manager->SendConnect();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.Send(Bytes{0, 2, 8, 9}));
    Frames(3);
    ASSERT_EQ(Got(), 3);
    EXPECT_EQ(Event(1), (std::pair<int, Bytes>{0, {4, 0, 0, 0, 0, 2, 8, 9}}));
    EXPECT_EQ(Event(2), (std::pair<int, Bytes>{7, {4, 0, 0, 0, 0, 2, 8, 9}}));
    // The buffer holds 8 bytes and ReadInt took 4 before it was queued, so 4 are left.
    EXPECT_EQ(lua->Runtime().State().DoString("return got[3].left")[0].AsNumber(), 4);
}

TEST_F(ThreadedNetworkManager, AModuleWithoutDispatchSaysOnceThatEventsAreDropped) {
    lua->Runtime().State().DoString(R"(package.loaded["net.NetWork"] = {})");
    manager->SendConnect();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.Send(Bytes{0, 1, 5, 0, 1, 6}));
    const char* warning =
        "Socket events are dropped: the module 'net.NetWork' has no function 'dispatch'.";
    // The frame limit keeps the loop finite if the warning never comes.
    for (int frame = 0; frame < 2000 && !log->Contains(warning); ++frame) {
        engine.Step();
        std::this_thread::sleep_for(1ms);
    }
    // Further frames give the remaining events a chance to repeat the warning, which must still be
    // counted once.
    for (int frame = 0; frame < 50; ++frame) {
        engine.Step();
    }
    EXPECT_EQ(log->Count(warning), 1u);
    EXPECT_EQ(Got(), 0);
}

TEST_F(ThreadedNetworkManager, ScriptBuiltMessagesGoOutAsTheyAre) {
    manager->SendConnect();
    ASSERT_TRUE(peer.Accept());
    // Waits for the connect event first, since a send on a client that is not connected is
    // dropped.
    Frames(1);
    lua->Runtime().State().DoString(R"(
        local net = LuaHelper.GetNetManager()
        local b = ByteBuffer.New()
        b:WriteShort(1001)
        b:WriteString("hi")
        net:SendMessage(b)
        closedLength = b.Length
        net:SendBytesMessage("\238")
    )");
    auto received = peer.Receive(7);
    ASSERT_TRUE(received);
    // 1001 is 0x03E9, written low byte first; the string follows its 16-bit length 2; the Lua
    // escape \238 is decimal, 0xEE. That makes 2 + 2 + 2 + 1 = 7 bytes.
    EXPECT_EQ(*received, (Bytes{0xE9, 0x03, 2, 0, 'h', 'i', 0xEE}));
    // Sending uses the buffer up: the script sees length 0 right after SendMessage.
    EXPECT_EQ(lua->Runtime().State().DoString("return closedLength")[0].AsNumber(), 0);
}

TEST_F(ThreadedNetworkManager, AScriptErrorInDispatchIsLoggedAndLosesNoLaterEvent) {
    lua->Runtime().State().DoString(R"(
        package.loaded["net.NetWork"].dispatch = function(key, buffer)
            if key == 101 then error("boom") end
            got[#got + 1] = { key = key, bytes = buffer:ToBytes() }
        end
    )");
    manager->SendConnect();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.Send(Bytes{0, 1, 42, 0}));
    // The connect event raises the error before it is recorded, so the first row to appear is the
    // frame that came after it.
    Frames(1);
    ASSERT_EQ(Got(), 1);
    EXPECT_EQ(Event(0).second, (Bytes{3, 0, 0, 0, 0, 1, 42}));
    EXPECT_TRUE(log->ContainsSubstring("Failed to call 'net.NetWork.dispatch'"));
    EXPECT_TRUE(log->ContainsSubstring("boom"));
}

TEST_F(ThreadedNetworkManager, ScriptHooksAndDestructionClosesTheSocket) {
    manager->OnInit();
    manager->CallMethod("Echo", std::string("a"), std::string("b"));
    // A missing script function must end in a log line, not in an exception reaching the caller.
    manager->CallMethod("Missing");
    auto& state = lua->Runtime().State();
    EXPECT_EQ(state.DoString("return started")[0].AsNumber(), 1);
    EXPECT_EQ(state.DoString("return echoed")[0].AsString(), "ab");
    EXPECT_TRUE(log->ContainsSubstring("Failed to call 'Network.Missing'"));

    manager->SendConnect();
    ASSERT_TRUE(peer.Accept());
    Frames(1);
    manager->Unload();
    EXPECT_TRUE(state.DoString("return unloaded")[0].AsBoolean());
    engine::Object::Destroy(manager);
    // The step lets the engine carry out the destruction; the peer then has to see its connection
    // close.
    engine.Step();
    EXPECT_TRUE(peer.WaitForClose());
}

} // namespace
