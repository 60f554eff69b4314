// Focus notices: the engine sends the application to the background and back, and the return
// calls "net.NetWork".focusNotify once the scripts are ready, in whichever script runtime is
// open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/host_bindings.h"
#include "host/scripthost/lua_manager.h"
#include "host/services/application_focus_notify.h"

namespace {

using host::ApplicationFocusNotify;
using testing::ElementsAre;

// Keeps an engine with one scene, the notifying component and a script runtime that can be swapped
// during a test. The readiness flag and the cached script function are static, so they are reset
// on both sides of a test.
class FocusNotices : public testing::Test {
protected:
    void SetUp() override {
        ApplicationFocusNotify::inited = false;
        // The cached function belongs to a runtime of an earlier test, so it has to go before a
        // new runtime opens.
        ApplicationFocusNotify::dispatch_.Dispose();
        engine.Scenes().RegisterBuiltIn("main", [](auto& roots) {
            roots.push_back(engine::GameObject::CreateDetached("GameManager"));
            return engine::Status::Success();
        });
        ASSERT_TRUE(engine.Scenes().LoadScene("main").ok());
        host::BindScriptClasses();
        engine::GameObject::Create("Main")->AddComponent<ApplicationFocusNotify>();
        // Placing the table in package.loaded lets require find the module without a file. The
        // function counts its calls and records how many arguments it received, nils included.
        OpenRuntime(R"(package.loaded["net.NetWork"] = {
            focusNotify = function(...) notices = (notices or 0) + 1; arguments = select("#", ...) end
        })");
        // Drops the lines written during set-up, so the tests can compare the whole log.
        log->Clear();
    }
    void TearDown() override {
        host::AppFacade::Release();
        ApplicationFocusNotify::inited = false;
        ApplicationFocusNotify::dispatch_.Dispose();
    }

    // A fresh script runtime under "LuaManager", the old one closed.
    void OpenRuntime(const std::string& script) {
        // The old runtime is closed before its manager is removed and the name is used again. The
        // member pointer then moves to the new manager, so Notices() reads the new state, whose
        // counter starts from nothing.
        auto& facade = host::AppFacade::Instance();
        if (auto* old = facade.GetManager<host::LuaManager>(host::ManagerName::Lua)) {
            old->Close();
            facade.RemoveManager(host::ManagerName::Lua);
        }
        lua = facade.AddManager<host::LuaManager>(host::ManagerName::Lua);
        ASSERT_NE(lua, nullptr);
        lua->Runtime().State().DoString(script);
    }
    double Notices() {
        auto value = lua->Runtime().State().DoString("return notices or 0");
        return value[0].AsNumber();
    }
    // One stay in the background in a run of a few frames.
    void Background() {
        // Three frames of 0.02 s cover 0.06 s, so the stay that starts at 0.02 falls inside the
        // run. Without pacing, the frames are not held to real time.
        engine::RunLimits limits;
        limits.frames = 3;
        limits.paced = false;
        limits.backgrounds = {{.at = 0.02, .duration = 0.5}};
        engine.Run(limits);
    }

    engine::Engine engine{engine::EngineDef{.fixedFrameTime = 0.02}};
    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    // Declared after the log because it is initialized from it, and members are built in the order
    // of their declaration.
    engine::ScopedLogSink logSink{log};
    host::LuaManager* lua = nullptr;
};

TEST_F(FocusNotices, OnlyAReturnAfterTheScriptsAreReadyCallsThem) {
    Background();
    EXPECT_THAT(log->Lines(), ElementsAre("进入后台", "进入前台"));
    EXPECT_EQ(Notices(), 0) << "not ready yet";

    // From here on a return may call the scripts. The return before this was logged but not saved
    // up: the count below goes to 1, not 2.
    ApplicationFocusNotify::setInited(true);
    log->Clear();
    engine.SetPaused(true);
    EXPECT_THAT(log->Lines(), ElementsAre("进入后台"));
    EXPECT_EQ(Notices(), 0) << "pausing never calls the scripts";
    engine.SetPaused(false);
    EXPECT_THAT(log->Lines(), ElementsAre("进入后台", "进入前台"));
    EXPECT_EQ(Notices(), 1);
    // The script function is called with no arguments at all, not with a nil.
    EXPECT_EQ(lua->Runtime().State().DoString("return arguments")[0].AsNumber(), 0);
    Background();
    EXPECT_EQ(Notices(), 2);
}

TEST_F(FocusNotices, AFunctionOfAClosedRuntimeIsLookedUpAgain) {
    ApplicationFocusNotify::setInited(true);
    // The first return looks the function up and keeps it, which gives the closed runtime
    // something to leave behind.
    Background();
    ASSERT_EQ(Notices(), 1);
    OpenRuntime(R"(package.loaded["net.NetWork"] = {
        focusNotify = function() notices = (notices or 0) + 10 end
    })");
    EXPECT_FALSE(ApplicationFocusNotify::dispatch_.IsValid()) << "the old runtime closed";
    Background();
    // The new function adds 10 and the old one added 1, so the total tells which of them ran.
    EXPECT_EQ(Notices(), 10) << "the new runtime's function";
}

TEST_F(FocusNotices, AModuleWithoutTheFunctionOrNoModuleCallsNothing) {
    ApplicationFocusNotify::setInited(true);
    OpenRuntime(R"(package.loaded["net.NetWork"] = {})");
    Background();
    EXPECT_EQ(Notices(), 0);
    // A module without the function is not an error: nothing is cached, so a later return can look
    // again.
    EXPECT_FALSE(ApplicationFocusNotify::dispatch_.IsValid());

    // With an empty script nothing is preloaded, so require itself fails. That is logged as an
    // error, and the run still completes.
    OpenRuntime("");
    Background();
    auto entries = log->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, engine::LogLevel::Error);
    EXPECT_THAT(entries.back().text, testing::StartsWith("Failed to require net.NetWork: "));
}

} // namespace
