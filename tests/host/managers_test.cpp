/*
 * Checks the timer, sound, panel and object pool managers as components on one "GameManager"
 * object, called from C++ and, for timers and pools, from Lua too. The fixture builds an engine,
 * loads an empty scene and steps it by hand, so time moves only when a test asks for frames. Much
 * of the checking concerns callbacks that change the manager calling them: removing timers,
 * replacing a pool or destroying the manager in the middle of its work. Object references and a
 * hook that fires once let those tests look at the result without touching a destroyed object.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "host/host_bindings.h"
#include "host/resources/object_pool_manager.h"
#include "host/scripthost/timer_manager.h"
#include "host/services/sound_manager.h"
#include "host/ui/panel_manager.h"
#include "script/lua_state.h"

namespace {

using engine::GameObject;

// Runs `hook` from its enable and disable hooks: what a pooled copy's script might do.
class PoolHook : public engine::Behaviour {
    VANTROK_OBJECT(PoolHook, engine::Behaviour)
    static inline std::function<void()> hook;
    void OnEnable() override { Run(); }
    void OnDisable() override { Run(); }
    // The hook is static and so shared by the template and its copies. While it is empty, enabling
    // and disabling have no effect, which lets a test set things up before arming it.
    static void Run() {
        if (hook) {
            hook();
        }
    }
};

VANTROK_REGISTER_TYPE(PoolHook) {}

// The managers that only scripts use, on a "GameManager" object in a stepped scene.
class ScriptManagers : public testing::Test {
protected:
    // The engine is built before the body runs, so the scene can be loaded and the carrier created
    // in it. Scripts look the carrier up by this exact name.
    ScriptManagers() : engine(Def()) {
        engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("main");
        carrier = GameObject::Create("GameManager");
    }
    static engine::EngineDef Def() {
        engine::EngineDef def;
        // A quarter of a second is exact in binary floating point, so sums such as 0.5 and 0.75
        // meet the timers' intervals without rounding.
        def.fixedFrameTime = 0.25;
        return def;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Step();
        }
    }
    engine::Engine engine;
    GameObject* carrier = nullptr;
};

TEST_F(ScriptManagers, TimersFireOnScaledTimeTheirNumberOfTimes) {
    auto* timers = carrier->AddComponent<host::TimerManager>();
    std::vector<std::string> calls;
    int once = timers->AddTimer(0.5, 1, [&] { calls.push_back("once"); });
    int twice = timers->AddTimer(0.25, 2, [&] { calls.push_back("twice"); });
    // A count of 0 repeats until the timer is removed.
    int forever = timers->AddTimer(1.0, 0, [&] { calls.push_back("forever"); });
    // A callback that removes another timer and adds a new one.
    timers->AddTimer(0.75, 1, [&] {
        timers->RemoveTimer(forever);
        timers->AddTimer(0.25, 1, [&] { calls.push_back("added"); });
    });
    Frames(1); // Start, then 0.25 s
    Frames(4); // to 1.25 s
    // "twice" fires at 0.25 s. At 0.5 s both are due and "once" goes first, as it was added first.
    // At 0.75 s the callback removes "forever", due at 1.0 s, and adds a timer that fires at 1.0 s
    // in its place.
    EXPECT_EQ(calls, (std::vector<std::string>{"twice", "once", "twice", "added"}));
    // Timers that have used up their count are dropped without a call to RemoveTimer.
    EXPECT_FALSE(timers->HasTimer(once));
    EXPECT_FALSE(timers->HasTimer(twice));
    EXPECT_EQ(timers->Count(), 0u);
    EXPECT_FALSE(timers->RemoveTimer(forever));

    engine::Clock& clock = engine.clock();
    // Three frames would cover 0.75 s at normal speed, well past the timer's 0.25 s, but at scale
    // 0 no scaled time passes and it stays pending.
    clock.timeScale = 0;
    int paused = timers->AddTimer(0.25, 1, [&] { calls.push_back("paused"); });
    Frames(3);
    EXPECT_TRUE(timers->HasTimer(paused));
}

TEST_F(ScriptManagers, SoundsAreRecordedAsPlayed) {
    auto* sound = carrier->AddComponent<host::SoundManager>();
    sound->PlayBacksound("city");
    sound->PlayBacksound("city");
    sound->PlaySound("click");
    sound->mute = true;
    sound->PlaySound("silent");
    sound->mute = false;
    sound->StopBacksound();
    sound->StopBacksound();
    // Seven calls leave three entries: starting the track that already plays, playing while muted
    // and stopping when nothing plays are not recorded.
    EXPECT_EQ(sound->Played(),
              (std::vector<std::string>{"music:city", "sound:click", "music-stop"}));
    EXPECT_EQ(sound->CurrentBacksound(), "");
    // Overfills the list by ten. The size must stay at the limit while the newest sound is last,
    // so old entries make way for new ones. The index starts at 0, so the last name ends in the
    // limit plus 9.
    for (size_t i = 0; i < host::SoundManager::kMaxRecorded + 10; ++i) {
        sound->PlaySound(fmt::format("s{}", i));
    }
    EXPECT_EQ(sound->Played().size(), host::SoundManager::kMaxRecorded);
    EXPECT_EQ(sound->Played().back(),
              fmt::format("sound:s{}", host::SoundManager::kMaxRecorded + 9));
}

TEST_F(ScriptManagers, PanelsByName) {
    auto* panels = carrier->AddComponent<host::PanelManager>();
    GameObject* root = GameObject::Create("Canvas");
    panels->parent = root;
    GameObject* shop = panels->CreatePanel("Shop");
    // Creating a panel under a name in use returns the existing one, so a script may ask twice
    // without making a duplicate.
    EXPECT_EQ(panels->CreatePanel("Shop"), shop);
    EXPECT_EQ(shop->parentObject(), root);
    EXPECT_TRUE(panels->HidePanel("Shop"));
    EXPECT_FALSE(shop->activeSelf());
    EXPECT_TRUE(panels->ShowPanel("Shop"));
    EXPECT_TRUE(shop->activeSelf());
    EXPECT_FALSE(panels->ShowPanel("Missing"));

    GameObject* bag = GameObject::Create("BagView");
    // An object made elsewhere can be registered under a name of its choice; lookups go by "Bag",
    // not by the object's own name.
    panels->AddPanel("Bag", bag);
    EXPECT_EQ(panels->GetPanel("Bag"), bag);
    EXPECT_TRUE(panels->ClosePanel("Shop"));
    Frames(1);
    EXPECT_EQ(panels->GetPanel("Shop"), nullptr);
    // The bag is destroyed without telling the manager. The lookup must then give null, not a
    // pointer to a dead object.
    engine::Object::Destroy(bag);
    Frames(1);
    EXPECT_EQ(panels->GetPanel("Bag"), nullptr);
}

TEST_F(ScriptManagers, PoolsHandOutAndTakeBackCopies) {
    auto* pools = carrier->AddComponent<host::ObjectPoolManager>();
    GameObject* prefab = GameObject::Create("Coin");
    EXPECT_FALSE(pools->CreatePool("coins", nullptr));
    // Two copies are made up front and wait as idle ones; a null template is refused.
    ASSERT_TRUE(pools->CreatePool("coins", prefab, 2));
    EXPECT_EQ(pools->IdleCount("coins"), 2u);

    GameObject* a = pools->Get("coins");
    GameObject* b = pools->Get("coins");
    GameObject* c = pools->Get("coins"); // the pool was empty: a new copy
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(a->activeSelf() && b->activeSelf() && c->activeSelf());
    EXPECT_NE(a, b);
    EXPECT_EQ(pools->IdleCount("coins"), 0u);

    EXPECT_TRUE(pools->Release("coins", b));
    EXPECT_FALSE(b->activeSelf());
    // Release accepts only copies that are out at the moment. Taking b back twice would list it as
    // idle twice and hand the same object to two callers; the template is refused because it was
    // never handed out.
    EXPECT_FALSE(pools->Release("coins", b)); // not handed out any more
    EXPECT_FALSE(pools->Release("coins", prefab));
    // The idle copy is reused before a new one is made, and b is the only idle copy here.
    EXPECT_EQ(pools->Get("coins"), b);
    EXPECT_EQ(pools->Get("none"), nullptr);

    pools->Release("coins", a);
    pools->DestroyPool("coins");
    Frames(1);
    EXPECT_FALSE(pools->HasPool("coins"));
    EXPECT_EQ(pools->Get("coins"), nullptr);
}

// A copy's hooks run while the pool makes, hands out or takes back a copy; they may drop the
// pool, replace it, destroy the template or the manager itself.
TEST_F(ScriptManagers, PoolCopiesHooksMayChangeThePool) {
    struct Case {
        const char* name;
        std::function<void(host::ObjectPoolManager*, GameObject* prefab)> hook;
        // Whether any pool called "coins" exists at the end, which a replacement also satisfies.
        bool poolAfter;
        bool samePool; // the pool being filled, or that handed the copy out, is still there
    };
    // The replacing case tells the two flags apart: a "coins" pool exists afterwards, but it is
    // not the one the interrupted call was working on. Destroying the template leaves both flags
    // true, since the pool outlives it.
    const Case cases[] = {
        {"drops the pool", [](auto* pools, auto*) { pools->DestroyPool("coins"); }, false, false},
        {"replaces the pool",
         [](auto* pools, auto*) { pools->CreatePool("coins", GameObject::Create("Gem")); }, true,
         false},
        {"destroys the template",
         [](auto*, auto* prefab) { engine::Object::DestroyImmediate(prefab); }, true, true},
        {"destroys the manager",
         [](auto* pools, auto*) { engine::Object::DestroyImmediate(pools); }, false, false},
    };
    enum class Step { Create, Get, Release };
    for (const Case& c : cases) {
        // Four cases by three steps give twelve runs, each with a new manager and template.
        for (Step step : {Step::Create, Step::Get, Step::Release}) {
            SCOPED_TRACE(testing::Message() << c.name << ", step " << static_cast<int>(step));
            auto* pools = carrier->AddComponent<host::ObjectPoolManager>();
            // The reference turns false once the manager is destroyed, so the raw pointer is used
            // only after asking it.
            engine::Ref<host::ObjectPoolManager> alive(pools);
            GameObject* prefab = GameObject::Create("Coin");
            prefab->AddComponent<PoolHook>();
            engine::Ref<GameObject> prefabAlive(prefab);
            auto arm = [&] {
                // Acts on the first enable or disable only. The flag is set before the call
                // because the action may itself enable or disable copies and come back in here.
                PoolHook::hook = [&, fired = false]() mutable {
                    if (!fired && alive && prefabAlive) {
                        fired = true;
                        c.hook(pools, prefab);
                    }
                };
            };
            if (step == Step::Create) {
                arm();
                // Creation succeeds only if the pool being filled survives its copies' hooks, even
                // when one of the same name has replaced it.
                EXPECT_EQ(pools->CreatePool("coins", prefab, 3), c.samePool);
            } else {
                ASSERT_TRUE(pools->CreatePool("coins", prefab));
                GameObject* copy = nullptr;
                if (step == Step::Release) {
                    // Taken before arming, so that the hook first runs when Release disables the
                    // copy.
                    copy = pools->Get("coins");
                    ASSERT_NE(copy, nullptr);
                }
                arm();
                if (step == Step::Get) {
                    // The caller still gets its copy when the hook has dropped the pool or
                    // destroyed the manager.
                    EXPECT_NE(pools->Get("coins"), nullptr);
                } else {
                    // Taken back only into a pool that is still there.
                    EXPECT_EQ(pools->Release("coins", copy), c.samePool);
                }
            }
            // The hook holds references to this run's locals, so it must be cleared before they go
            // out of scope.
            PoolHook::hook = nullptr;
            EXPECT_EQ(alive && pools->HasPool("coins"), c.poolAfter);
            if (alive) {
                (void)pools->Get("coins");
                // Removed at once, so that the next run does not add its manager beside this one.
                engine::Object::DestroyImmediate(pools);
            }
            Frames(1);
        }
    }
}

// A callback's script error is logged; the timers after it still fire in the same frame.
TEST_F(ScriptManagers, ScriptTimerErrorsLeaveTheOtherTimersRunning) {
    carrier->AddComponent<host::TimerManager>();
    // The comma operator registers the script classes before the global bindings are handed to the
    // state.
    script::LuaState state((host::BindScriptClasses(), script::Bindings::Global()));
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    // The failing timer is added first, so in each frame it breaks before the counting one has its
    // turn.
    state.DoString(R"(
        local timers = GameObject.Find("GameManager"):GetComponent("TimerManager")
        ticks = 0
        timers:AddTimer(0.25, 0, function() error("broken timer") end)
        timers:AddTimer(0.25, 0, function() ticks = ticks + 1 end)
    )",
                   "=timers.lua");
    Frames(4);
    // Four frames of 0.25 s give four ticks, so not one was lost to the error before it.
    EXPECT_EQ(state.DoString("return ticks")[0].AsNumber(), 4);
    bool logged = false;
    for (const auto& entry : sink->Entries()) {
        logged = logged || (entry.level == engine::LogLevel::Error &&
                            entry.text.find("broken timer") != std::string::npos);
    }
    EXPECT_TRUE(logged);
}

// Scripts find the managers among the components of "GameManager", and a timer's callback may
// destroy its manager at once.
TEST_F(ScriptManagers, ScriptTimersMayDestroyTheirManager) {
    carrier->AddComponent<host::TimerManager>();
    carrier->AddComponent<host::ObjectPoolManager>();
    script::LuaState state((host::BindScriptClasses(), script::Bindings::Global()));
    // Both timers fall due in the same frame. The first destroys the manager while it is still
    // going through them, so the second must not run. The names calls and pools are global because
    // a later chunk reads them; locals would end with this one.
    state.DoString(R"(
        local carrier = GameObject.Find("GameManager")
        local timers = carrier:GetComponent("TimerManager")
        calls = {}
        timers:AddTimer(0.25, 1, function()
            calls[#calls + 1] = "first " .. timers.gameObject.name
            Object.DestroyImmediate(timers)
        end)
        timers:AddTimer(0.25, 1, function() calls[#calls + 1] = "second" end)
        pools = carrier:GetComponent("ObjectPoolManager")
    )",
                   "=timers.lua");
    // The timers are due in the first frame; the other two would show a late call of the second.
    Frames(3);
    // A count of 1 proves that only the first callback ran. Asking the pool manager shows that its
    // neighbour on the same object still answers.
    auto r = state.DoString("return #calls, calls[1], pools:HasPool('none')");
    EXPECT_EQ(r[0].AsNumber(), 1);
    EXPECT_EQ(r[1].AsString(), "first GameManager");
    EXPECT_FALSE(r[2].AsBoolean());
    EXPECT_EQ(carrier->GetComponent<host::TimerManager>(), nullptr);
}

} // namespace
