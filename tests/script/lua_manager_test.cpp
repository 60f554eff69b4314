/*
 * Exercises the Lua runtime from the host's side: how it finds and loads modules from loose files
 * and bundles, how it calls into scripts, how its frame update drives routines, and how it shuts
 * down. The loading tests fill a temporary directory, start the manager on it and check what was
 * served or reported. The routine tests step time by hand, or through a small engine component.
 * Scripts report back through Lua globals or functions bound from C++, which the assertions read
 * once control is back in the host.
 */
#include <functional>
#include <memory>

#include "engine/assets/bundle_file.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "script/lua_manager.h"
#include "tests/common/temp_dir.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

using vantrok::test::TempDir;

// Packs the given name and text pairs into one bundle and writes it to path. An ASSERT leaves only
// the function it stands in, so a failed write is reported as a failure but does not stop the
// calling test.
void WriteBundle(const std::string& path,
                 std::initializer_list<std::pair<const char*, std::string>> files) {
    engine::BundleFileWriter writer;
    for (const auto& [name, text] : files) {
        writer.Add("TextAsset", name, std::string_view(text));
    }
    ASSERT_TRUE(engine::WriteFileAtomic(path, writer.Finish()).ok());
}

// Gives a test its own persistent, app and data directories under one temporary root, with the
// 64-bit script folder selected. Tests declare it before the manager, so the files outlive the
// runtime that reads them.
struct Layout {
    TempDir dir;
    script::ScriptPaths paths;
    Layout() {
        paths.persistentDataPath = dir / "persistent";
        paths.applicationDataPath = dir / "app";
        paths.dataPath = dir / "persistent/StreamingAssets/";
        paths.is64Bit = true;
    }
};

// The persistent directory comes first, then the two script folders under the app path, then the
// data path. The is64Bit flag decides only the last folder, lua64 or lua.
TEST(LuaManager, SearchPathsComeInStartUpOrder) {
    script::ScriptPaths paths{"/p", "/app", "/p/StreamingAssets/", true, true};
    EXPECT_EQ(script::LuaManager::SearchPathsFor(paths),
              (std::vector<std::string>{"/p", "/app/LuaScripts", "/app/LuaScripts/game/orignal",
                                        "/p/StreamingAssets/lua64"}));
    paths.is64Bit = false;
    EXPECT_EQ(script::LuaManager::SearchPathsFor(paths).back(), "/p/StreamingAssets/lua");
}

TEST(LuaManager, EarlierSearchPathsAndThenBundlesWin) {
    Layout layout;
    const std::string main = "function Main() order = {} end";
    layout.dir.Write("app/LuaScripts/Main.lua", main);
    // "where" exists in every place; each module name tells which place served it.
    layout.dir.Write("persistent/first.lua", "return 'persistent'");
    layout.dir.Write("app/LuaScripts/first.lua", "return 'app'");
    layout.dir.Write("app/LuaScripts/second.lua", "return 'app'");
    layout.dir.Write("app/LuaScripts/game/orignal/second.lua", "return 'orignal'");
    layout.dir.Write("app/LuaScripts/game/orignal/third.lua", "return 'orignal'");
    layout.dir.Write("persistent/StreamingAssets/lua64/third.lua", "return 'data'");
    layout.dir.Write("persistent/StreamingAssets/lua64/fourth.lua", "return 'data'");
    // The fourth module also exists as a loose file in the same folder, and the loose file must
    // win. The sixth is in both script bundles, so it shows that the bundle listed first is asked
    // first.
    WriteBundle(layout.dir / "persistent/StreamingAssets/lua64/lua.vantrok",
                {{"fourth.lua", "return 'bundle'"},
                 {"net/NetWork.lua", "return 'bundle net'"},
                 {"sixth.lua", "return 'lua.vantrok'"}});
    WriteBundle(layout.dir / "persistent/StreamingAssets/lua64/lua_net.vantrok",
                {{"fifth.lua", "return 'lua_net'"}, {"sixth.lua", "return 'lua_net'"}});
    // Not script bundles: wrong name, or in a sub folder.
    WriteBundle(layout.dir / "persistent/StreamingAssets/lua64/other.vantrok",
                {{"seventh.lua", "return 'other'"}});

    script::LuaManager lua;
    lua.InitStart(layout.paths);
    EXPECT_EQ(lua.Loader().BundleNames(),
              (std::vector<std::string>{"lua64/lua.vantrok", "lua64/lua_net.vantrok"}));
    struct Case {
        const char* module;
        const char* servedBy;
    };
    const Case cases[] = {
        {"first", "persistent"},       {"second", "app"},
        {"third", "orignal"},          {"fourth", "data"},
        {"net.NetWork", "bundle net"}, {"fifth", "lua_net"},
        {"sixth", "lua.vantrok"},
    };
    // A dot in a module name stands for a folder, so net.NetWork is found as the bundle entry
    // net/NetWork.lua.
    for (const Case& c : cases) {
        auto r = lua.CallFunction("require", std::string(c.module));
        EXPECT_EQ(r.at(0).AsString(), c.servedBy) << c.module;
    }
    // The only copy of this module is in other.vantrok, which is not a script bundle, so require
    // must fail. Its message names the places it tried, here the second script bundle.
    auto missing = lua.State().DoString("return pcall(require, 'seventh')");
    EXPECT_FALSE(missing[0].AsBoolean());
    EXPECT_NE(missing[1].AsString().find("no entry 'seventh.lua' in 'lua64/lua_net.vantrok'"),
              std::string::npos)
        << missing[1].AsString();
}

TEST(LuaManager, InitStartRunsMainThenLoadfileInitRuns) {
    Layout layout;
    // The chunk creates steps and defines Main, and InitStart then calls Main. The order of the
    // entries shows that the file body ran before the function.
    layout.dir.Write("persistent/Main.lua",
                     "steps = {'main.lua'}\nfunction Main() steps[#steps + 1] = 'Main' end");
    layout.dir.Write("persistent/init.lua", "steps[#steps + 1] = 'init'");
    script::LuaManager lua;
    lua.InitStart(layout.paths);
    // This loadfile only compiles init.lua and returns it as a function. The "init" step is added
    // by the Call below, and exactly once.
    auto init = lua.CallFunction("loadfile", std::string("init"));
    ASSERT_EQ(init.size(), 1u);
    init[0].AsFunction().Call();
    auto r = lua.State().DoString("return table.concat(steps, ',')");
    EXPECT_EQ(r[0].AsString(), "main.lua,Main,init");
}

TEST(LuaManager, LoadsBytecodeAndReportsErrorsWithFileAndLine) {
    Layout layout;
    layout.dir.Write("persistent/Main.lua", "function Main() end");
    layout.dir.Write("persistent/bad/syntax.lua", "local x = = 2");
    layout.dir.Write("persistent/bad/runtime.lua", "\n\nerror('runtime failure')");
    script::LuaManager lua;
    lua.InitStart(layout.paths);
    // Bytecode compiled from a chunk keeps its own name in messages.
    auto dumped =
        lua.State().DoString("return string.dump(loadstring('return 40 + 2', '@compiled.lua'))");
    // The bytecode is saved under an ordinary .lua name, so nothing in the file name tells the
    // loader that it is not source text.
    ASSERT_TRUE(
        engine::WriteFileAtomic(layout.dir / "persistent/compiled.lua", dumped.at(0).AsString())
            .ok());
    EXPECT_EQ(lua.CallFunction("require", std::string("compiled")).at(0).AsNumber(), 42);

    // Messages use the path relative to the search path, with the module's dot turned into a
    // slash, and not the full path in the temporary directory.
    auto syntax = lua.State().DoString("return pcall(require, 'bad.syntax')");
    EXPECT_EQ(syntax[1].AsString().rfind("bad/syntax.lua:1:", 0), 0u) << syntax[1].AsString();
    try {
        lua.DoFile("bad.runtime");
        ADD_FAILURE();
    } catch (const script::LuaException& e) {
        EXPECT_EQ(e.Message(), "bad/runtime.lua:3: runtime failure");
    }
    // Names that would leave the search paths are refused.
    for (const char* name : {"/etc/passwd", "..secret", "a..b", "C:x"}) {
        // A refused name makes loadfile return nil and raises no error, so the chunk itself still
        // succeeds.
        auto r = lua.State().DoString(std::string("return loadfile('") + name + "')");
        EXPECT_TRUE(r.at(0).IsNil()) << name;
    }
}

TEST(LuaManager, CallFunctionReturnsEveryResultAndCloseInvalidates) {
    script::LuaManager lua;
    lua.State().DoString(
        "net = {NetWork = {dispatch = function(a, b) return a + b, 'ok', nil end}}");
    // The dotted name is looked up table by table from the globals. The trailing nil counts as a
    // result, so three values come back and not two.
    auto r = lua.CallFunction("net.NetWork.dispatch", 1, 2);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].AsNumber(), 3);
    EXPECT_EQ(r[1].AsString(), "ok");
    EXPECT_TRUE(r[2].IsNil());
    // While the runtime is open, a name that leads to no function throws. After Close the same
    // kind of call returns an empty list, and handles taken earlier, such as held, turn false.
    EXPECT_THROW(lua.CallFunction("net.NetWork.missing"), script::LuaException);
    script::LuaFunction held = lua.GetFunction("net.NetWork.dispatch");
    lua.Close();
    EXPECT_FALSE(held);
    EXPECT_FALSE(lua.IsOpen());
    EXPECT_TRUE(lua.CallFunction("net.NetWork.dispatch", 1, 2).empty());
    lua.Update(0.1, 0.1); // does nothing
}

TEST(LuaManager, RoutinesWaitFramesAndSeconds) {
    script::LuaManager lua;
    lua.State().DoString(R"(
        log = {}
        local function note(s) log[#log + 1] = s end
        coroutine.start(function()
            note("start")
            coroutine.step()
            note("frame1")
            coroutine.step(2)
            note("frame3")
            coroutine.wait(0.25)
            note("time")
            coroutine.waitrealtime(1)
            note("real")
        end)
        frames = 0
        function Update(dt, unscaled) frames = frames + 1 end
    )");
    // The routine is already running: coroutine.start runs it up to its first wait before
    // returning, so "start" is logged before the first Update.
    EXPECT_EQ(lua.RoutineCount(), 1);
    // Scaled time runs at half speed: 0.125 s per frame, real time 0.25 s per frame.
    std::vector<std::string> seen;
    // The step() ends in frame 1 and step(2) in frame 3. Then 0.25 s of game time at 0.125 s a
    // frame takes 2 frames, to frame 5, and 1 s of real time at 0.25 s a frame takes 4, to frame
    // 9. The index into seen is the frame number less one.
    for (int frame = 1; frame <= 10; ++frame) {
        lua.Update(0.125, 0.25);
        seen.push_back(lua.State().DoString("return table.concat(log, ',')").at(0).AsString());
    }
    EXPECT_EQ(seen[0], "start,frame1");
    EXPECT_EQ(seen[1], "start,frame1");
    EXPECT_EQ(seen[2], "start,frame1,frame3");
    EXPECT_EQ(seen[3], "start,frame1,frame3");
    EXPECT_EQ(seen[4], "start,frame1,frame3,time"); // 0.25 s of game time after frame 3
    EXPECT_EQ(seen[7], "start,frame1,frame3,time");
    EXPECT_EQ(seen[8], "start,frame1,frame3,time,real"); // 1 s of real time after frame 5
    // A routine that has run to its end is no longer counted.
    EXPECT_EQ(lua.RoutineCount(), 0);
    EXPECT_EQ(lua.State().DoString("return frames").at(0).AsNumber(), 10);
}

TEST(LuaManager, RoutineErrorsReachTheHostWithTheRoutinesTraceback) {
    script::LuaManager lua;
    lua.State().DoString("coroutine.start(function()\n"
                         "  coroutine.step()\n"
                         "  local x = nil\n"
                         "  return x.field\n"
                         "end)\n"
                         "coroutine.start(function() coroutine.step(2) done = true end)\n"
                         "updates = 0\n"
                         "function Update() updates = updates + 1 end",
                         "@routine.lua");
    // The routine fails when this Update resumes it. The error reaches the host only after the
    // scripts' own Update has run, and it carries the traceback of the routine, not of the main
    // thread.
    try {
        lua.Update(0.1, 0.1);
        ADD_FAILURE();
    } catch (const script::LuaException& e) {
        EXPECT_EQ(e.Message(), "routine.lua:4: attempt to index local 'x' (a nil value)");
        EXPECT_NE(e.Traceback().find("routine.lua:4: in function <routine.lua:1>"),
                  std::string::npos)
            << e.Traceback();
    }
    lua.Update(0.1, 0.1); // the other routine still runs
    EXPECT_TRUE(lua.State().DoString("return done").at(0).AsBoolean());
    // The frame the routine failed in still ran the scripts' Update.
    EXPECT_EQ(lua.State().DoString("return updates").at(0).AsNumber(), 2);
    // This chunk runs outside any routine, so there is nothing to suspend and the wait must fail
    // with a message that says what it needs.
    try {
        lua.State().DoString("coroutine.wait(1)", "@outside.lua");
        ADD_FAILURE();
    } catch (const script::LuaException& e) {
        EXPECT_EQ(e.Message(),
                  "outside.lua:1: coroutine.wait needs a routine started with coroutine.start");
    }
}

// Drives the runtime from its Update as the host's LuaManager does, and at one frame starts a
// script routine and an engine routine that wait the same time.
class RoutineRace : public engine::Behaviour {
    VANTROK_OBJECT(RoutineRace, engine::Behaviour)
public:
    // Not owned. It must be set before the first engine step, because Update uses it without a
    // check.
    script::LuaManager* lua = nullptr;
    // The frame in whose Update the race begins. With 0 the test calls Begin itself, before any
    // frame has run.
    int64_t startFrame = 0;
    double seconds = 0;
    bool realtime = false;
    // Stays -1 while the engine's routine is waiting, which is also what keeps the test's loop
    // going.
    int64_t engineEnded = -1;

    void Update() override {
        // The script runtime is updated before a race may begin, so a script routine started in
        // this frame is first looked at in the next one. That is why the wait of 0 s started in
        // frame 4 ends in frame 5.
        lua->Update(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
        if (engine::Time::frameCount() == startFrame) {
            Begin();
        }
    }
    // Starts both routines in the same frame with the same length and clock, the script's first.
    void Begin() {
        lua->CallFunction("race", seconds, realtime);
        StartCoroutine(Wait());
    }

private:
    // Mirrors the script function race: it waits on the chosen clock, then notes the frame it woke
    // in.
    engine::Routine Wait() {
        if (realtime) {
            co_await engine::WaitRealSeconds{seconds};
        } else {
            co_await engine::WaitGameSeconds{seconds};
        }
        engineEnded = engine::Time::frameCount();
    }
};
VANTROK_REGISTER_TYPE(RoutineRace) {}

// Frame times that are no binary fraction add up short of the wait's length (ten 0.1 s frames
// make 0.9999999999999999 s): both kinds of routine must still end on the same frame.
TEST(LuaManager, RoutinesEndOnTheFrameTheEnginesOwnWouldAtAnyTimeScale) {
    struct Case {
        double frameTime;
        double timeScale;
        double seconds;
        bool realtime;
        int64_t startFrame; // 0: before the first frame
        int64_t endFrame;
    };
    // The end frame is the start frame plus the wait divided by the time per frame. At 1/30 s and
    // half speed, 0.7 s of game time takes 0.7 * 60 = 42 frames, while 0.7 s of real time takes
    // 0.7 * 30 = 21, so a start in frame 2 ends in 23. With a time scale of 0, game time stands
    // still but a real wait still ends.
    const Case cases[] = {
        {0.1, 1.0, 1.0, false, 0, 10},      {0.1, 1.0, 1.0, false, 3, 13},
        {1.0 / 60, 1.0, 0.5, false, 7, 37}, {1.0 / 30, 0.5, 0.7, false, 0, 42},
        {1.0 / 30, 0.5, 0.7, true, 2, 23},  {0.1, 2.0, 1.0, false, 1, 6},
        {0.1, 2.0, 1.0, true, 1, 11},       {0.1, 0.0, 0.3, true, 0, 3},
        {1.0 / 30, 0.25, 0.0, false, 4, 5},
    };
    script::Bindings bindings;
    // Lets the script note its end with the same frame counter that the engine's routine reads.
    bindings.StaticClass("Clock").StaticMethod("Frame", [] { return engine::Time::frameCount(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frameTime << " s frames at scale " << c.timeScale << ", " << c.seconds
                     << " s" << (c.realtime ? " real" : "") << " from frame " << c.startFrame);
        engine::EngineDef def;
        def.fixedFrameTime = c.frameTime;
        engine::Engine engine(def);
        engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
        ASSERT_TRUE(engine.Scenes().LoadScene("Test").ok());
        engine::Time::SetTimeScale(c.timeScale);
        script::LuaManager lua(bindings);
        lua.State().DoString(R"(
            ended = -1
            function race(seconds, realtime)
                coroutine.start(function()
                    if realtime then coroutine.waitrealtime(seconds) else coroutine.wait(seconds) end
                    ended = Clock.Frame()
                end)
            end
        )");
        auto* race = engine::GameObject::Create("Race")->AddComponent<RoutineRace>();
        race->lua = &lua;
        race->seconds = c.seconds;
        race->realtime = c.realtime;
        race->startFrame = c.startFrame;
        // Update cannot start this case, since the start lies before the first frame.
        if (c.startFrame == 0) {
            race->Begin();
        }
        // The limit of 60 lies above the latest expected end, frame 42. A wait that never ends
        // therefore leaves -1 and fails the check instead of hanging the test.
        for (int frame = 0; frame < 60 && race->engineEnded < 0; ++frame) {
            engine.Step();
        }
        EXPECT_EQ(race->engineEnded, c.endFrame);
        // The loop stops after the step in which the engine's routine ended. A script routine that
        // is late would still show -1 here, and an early one a smaller number.
        EXPECT_EQ(lua.State().DoString("return ended").at(0).AsNumber(),
                  static_cast<double>(race->engineEnded));
    }
}

// A routine stopped while it runs (by itself, or by the routine it started) ends at its next
// wait, whichever wait that is, and never resumes.
// A wait asked for inside a host callback cannot suspend the routine (no yield crosses a host
// frame): it fails, and the routine goes on as it was, not marked as waiting.
TEST(LuaManager, AWaitThatCannotSuspendLeavesTheRoutineAsItWas) {
    script::Bindings bindings;
    // Calls the Lua function back from C++, which puts a host frame between the routine and the
    // wait inside it.
    bindings.StaticClass("Host").StaticMethod("Call", [](script::LuaFunction f) { f.Call(); });
    script::LuaManager lua(bindings);
    lua.State().DoString(R"(
        log = {}
        coroutine.start(function()
            for _, wait in ipairs({
                function() coroutine.wait(5) end,
                function() coroutine.waitrealtime(5) end,
                function() coroutine.step(50) end,
            }) do
                local ok, err = pcall(Host.Call, wait)
                log[#log + 1] = ok and "suspended" or "refused"
                coroutine.yield()
                log[#log + 1] = "next frame"
            end
        end)
    )");
    // The first refusal is logged when the routine starts. Each Update then resumes it from the
    // plain yield, so three are enough for three waits. Had wait(5) marked the routine as waiting,
    // at 0.1 s a frame it would have slept for about 50.
    for (int frame = 0; frame < 3; ++frame) {
        lua.Update(0.1, 0.1);
    }
    EXPECT_EQ(lua.State().DoString("return table.concat(log, ',')").at(0).AsString(),
              "refused,next frame,refused,next frame,refused,next frame");
    EXPECT_EQ(lua.RoutineCount(), 0);
}

TEST(LuaManager, RoutinesStoppedWhileRunningNeverResume) {
    script::LuaManager lua;
    // The global self is assigned only when coroutine.start returns, so the first routine needs
    // its step() before it can stop itself. The second passes the result of coroutine.running() to
    // an inner routine, which stops it while it is still running.
    lua.State().DoString(R"(
        log = {}
        self = coroutine.start(function()
            coroutine.step()
            coroutine.stop(self)
            log[#log + 1] = "self stopped"
            coroutine.wait(0.1)
            log[#log + 1] = "self resumed"
        end)
        coroutine.start(function()
            local parent = coroutine.running()
            coroutine.start(function() coroutine.stop(parent) end)
            log[#log + 1] = "parent stopped"
            coroutine.step()
            log[#log + 1] = "parent resumed"
        end)
    )",
                         "@stop.lua");
    // Four frames are more than either wait needs, so a routine that was wrongly resumed would
    // have logged it by the end. "parent stopped" comes first because it is logged at start,
    // before any Update.
    for (int frame = 0; frame < 4; ++frame) {
        lua.Update(0.1, 0.1);
    }
    EXPECT_EQ(lua.State().DoString("return table.concat(log, ',')").at(0).AsString(),
              "parent stopped,self stopped");
    EXPECT_EQ(lua.RoutineCount(), 0);
}

// A script may destroy the runtime that runs it (the GameManager, at once): the rest of the
// script runs on, the state closes once the host's call returns, and nothing touches freed memory.
TEST(LuaManager, AScriptMayDestroyTheRuntimeRunningIt) {
    // These are static so that the bound functions can reach them without captures, and so that
    // notes outlives the runtime that scripts destroy.
    static std::unique_ptr<script::LuaManager> runtime;
    static std::vector<std::string> notes;
    script::Bindings bindings;
    bindings.StaticClass("Host")
        .StaticMethod("DestroyRuntime", [] { runtime.reset(); })
        .StaticMethod("Note", [](std::string note) { notes.push_back(std::move(note)); });
    // Runs after the runtime is gone. The first note shows that the script goes on and can still
    // call bound functions. The second shows that require now fails with an error that pcall can
    // catch, so its text starts with "false".
    const std::string kAfter = "Host.Note('after'); Host.Note(tostring(pcall(require, 'x')))";
    struct Case {
        const char* what;
        std::string setup;
        std::function<void(script::LuaManager&)> run;
    };
    // The cases differ in how the host came to be running Lua: a direct chunk, a routine resumed
    // by Update, the scripts' Update function, and a function handle called without going through
    // the manager.
    const Case cases[] = {
        {"a chunk", "",
         [&](script::LuaManager& lua) {
             lua.State().DoString("Host.DestroyRuntime(); " + kAfter);
         }},
        {"a routine",
         "coroutine.start(function() coroutine.step(); Host.DestroyRuntime(); " + kAfter + " end)",
         [](script::LuaManager& lua) { lua.Update(0.1, 0.1); }},
        {"Update", "function Update() Host.DestroyRuntime(); " + kAfter + " end",
         [](script::LuaManager& lua) { lua.Update(0.1, 0.1); }},
        {"a held callback", "function cb() Host.DestroyRuntime(); " + kAfter + " end",
         [](script::LuaManager& lua) {
             // The call itself still succeeds although the state is doomed during it. The handle
             // turns false only once the call has returned and the state has closed.
             script::LuaFunction cb = lua.GetFunction("cb");
             EXPECT_TRUE(cb.Call());
             EXPECT_FALSE(cb);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notes.clear();
        runtime = std::make_unique<script::LuaManager>(bindings);
        runtime->State().DoString(c.setup);
        // Taken before the run as a witness: it must turn false afterwards, which shows that the
        // Lua state really closed and not only that the manager was deleted.
        script::LuaTable globals = runtime->State().Globals();
        // The manager is deleted during this call, so the lambdas must not use their lua reference
        // once the script has run.
        c.run(*runtime);
        EXPECT_EQ(runtime, nullptr);
        EXPECT_FALSE(globals);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0], "after");
        EXPECT_EQ(notes[1].rfind("false", 0), 0u) << notes[1];
    }
}

} // namespace
} // namespace script_test
