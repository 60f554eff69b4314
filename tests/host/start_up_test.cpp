/*
 * Starts the host on a small hand-built main scene and checks which managers end up on the
 * GameManager object and how the facade finds them. Start-up runs either through the Main
 * component and one engine step, or by a direct call to StartUpApplication. The facade is shared
 * by the whole process, so it is released before and after each test. Later tests remove managers,
 * replace the facade and send messages to the status view on GlobalGenerator.
 */
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/ui/graphic.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/noti_const.h"
#include "host/launch/app_view.h"
#include "host/lua_helper.h"
#include "host/main.h"
#include "host/net/network_manager.h"
#include "host/resources/object_pool_manager.h"
#include "host/resources/resource_manager.h"
#include "host/scripthost/timer_manager.h"
#include "host/services/sound_manager.h"
#include "host/start_up_command.h"
#include "host/ui/panel_manager.h"

namespace {

using engine::GameObject;
using host::AppFacade;
using host::ManagerName;

// A main scene as start-up expects it: the managers' carrier, the status view's object and the
// entry component.
class StartUp : public testing::Test {
protected:
    StartUp() : engine(Def()) {
        // The scene is loaded before a test creates its objects, so that they have a scene to
        // belong to.
        engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("main");
        // Drops a facade that earlier code in the same process may have left, with its managers
        // and commands.
        AppFacade::Release();
    }
    // The body runs before the members are destroyed, so the facade lets go of its managers while
    // the engine still exists.
    ~StartUp() override { AppFacade::Release(); }

    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 0.1;
        return def;
    }
    // Without Main nothing starts by itself, and the test calls StartUpApplication or AddManager
    // when it wants to. A second call overwrites carrier and generator with the new objects.
    void BuildMainScene(bool withMain = true) {
        carrier = GameObject::Create("GameManager");
        generator = GameObject::Create("GlobalGenerator");
        if (withMain) {
            GameObject::Create("Main")->AddComponent<host::Main>();
        }
    }
    std::vector<std::string> ComponentTypes(GameObject* object) {
        std::vector<std::string> types;
        for (const auto& component : object->components()) {
            types.push_back(component->GetType().name);
        }
        return types;
    }

    // The log and its sink are declared before the engine, so they catch what it logs while being
    // built and outlive it.
    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    engine::Engine engine;
    GameObject* carrier = nullptr;
    GameObject* generator = nullptr;
};

// The expected components of the carrier in the order they were added. The Transform comes with
// the object itself, so the eight managers start at index 1.
const std::vector<std::string> kManagerOrder = {
    "Transform",      "LuaManager",      "PanelManager",      "SoundManager", "TimerManager",
    "NetworkManager", "ResourceManager", "ObjectPoolManager", "GameManager"};

TEST_F(StartUp, MainCreatesTheEightManagersOnGameManagerInOrder) {
    BuildMainScene();
    engine.Step();
    EXPECT_EQ(ComponentTypes(carrier), kManagerOrder);

    AppFacade& facade = AppFacade::Instance();
    const std::vector<std::string> names = {
        ManagerName::Lua,     ManagerName::Panel,    ManagerName::Sound,      ManagerName::Timer,
        ManagerName::Network, ManagerName::Resource, ManagerName::ObjectPool, ManagerName::Game};
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Shifted by one to pass over the Transform: names[0], the Lua manager, is component 1.
        // Comparing addresses shows that the facade hands out the very component on the carrier
        // and not another of its type.
        EXPECT_EQ(facade.GetManager<engine::Component>(names[i]),
                  carrier->components()[i + 1].get());
    }
    // The Thread name exists, but start-up creates no manager for it.
    EXPECT_EQ(facade.GetManager<engine::Component>(ManagerName::Thread), nullptr);
    EXPECT_TRUE(facade.HasCommand(host::NotiConst::DISPATCH_MESSAGE));
    // The generator was created bare, so the view on it was added by start-up.
    EXPECT_NE(generator->GetComponent<host::AppView>(), nullptr);

    EXPECT_EQ(host::LuaHelper::GetNetManager(), carrier->GetComponent<host::NetworkManager>());
    EXPECT_EQ(host::LuaHelper::GetSoundManager(), carrier->GetComponent<host::SoundManager>());
    EXPECT_EQ(host::LuaHelper::GetPanelManager(), carrier->GetComponent<host::PanelManager>());
    EXPECT_EQ(host::LuaHelper::GetResManager(), carrier->GetComponent<host::ResourceManager>());
}

TEST_F(StartUp, SecondStartUpOnTheSameFacadeDoesNothing) {
    BuildMainScene(false);
    host::StartUpApplication();
    // The start-up command is no longer registered once it has run.
    EXPECT_FALSE(AppFacade::Instance().HasCommand(host::NotiConst::START_UP));
    host::StartUpApplication();
    AppFacade::Instance().SendMessageCommand(host::NotiConst::START_UP);
    // Still one of each: neither the second start-up nor the bare message added a component.
    EXPECT_EQ(ComponentTypes(carrier), kManagerOrder);
}

TEST_F(StartUp, AddManagerReturnsTheRegisteredOneAndNeverAddsASecond) {
    BuildMainScene(false);
    AppFacade& facade = AppFacade::Instance();
    // AddManager needs no start-up before it, only the GameManager object, which carries the new
    // component.
    auto* sound = facade.AddManager<host::SoundManager>(ManagerName::Sound);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(facade.AddManager<host::SoundManager>(ManagerName::Sound), sound);
    // Another type under a taken name is refused, with the reason.
    EXPECT_EQ(facade.AddManager<host::TimerManager>(ManagerName::Sound), nullptr);
    EXPECT_TRUE(log->ContainsSubstring("Failed to add manager 'SoundManager'"));
    EXPECT_EQ(carrier->GetComponents<host::SoundManager>().size(), 1u);
    // The refusal also leaves no stray component on the carrier.
    EXPECT_EQ(carrier->GetComponent<host::TimerManager>(), nullptr);

    // An existing object registers only under a free name.
    facade.AddManager("Extra", generator);
    // The name is taken, so this call changes nothing and the lookup below still gives the sound
    // manager.
    facade.AddManager(ManagerName::Sound, generator);
    EXPECT_EQ(facade.GetManager<GameObject>("Extra"), generator);
    EXPECT_EQ(facade.GetManager<host::SoundManager>(ManagerName::Sound), sound);

    facade.RemoveManager(ManagerName::Sound);
    // The name is free at once, but the component itself is only checked after a step, since
    // destruction takes effect with the frame.
    EXPECT_EQ(facade.GetManager<host::SoundManager>(ManagerName::Sound), nullptr);
    engine.Step();
    EXPECT_EQ(carrier->GetComponent<host::SoundManager>(), nullptr);
}

TEST_F(StartUp, NoGameManagerObjectIsReportedAndCreatesNothing) {
    // No scene objects were built here, so the first manager already finds no carrier, and later
    // ones such as the network manager are not registered either.
    host::StartUpApplication();
    EXPECT_TRUE(log->Contains(
        "Failed to add manager 'LuaManager': no scene object named \"GameManager\"."));
    EXPECT_EQ(AppFacade::Instance().GetManager<engine::Component>(ManagerName::Network), nullptr);
}

// A reload: the old carrier goes, the facade is dropped, and a new main scene starts again.
TEST_F(StartUp, AfterReleaseANewFacadeStartsUpOnTheNewScene) {
    BuildMainScene();
    engine.Step();
    // Held, so the new facade cannot take the old one's address.
    std::shared_ptr<AppFacade> first = AppFacade::Shared();
    engine::Object::Destroy(carrier);
    // The step carries out the destruction. The carrier is looked up by name, so the old
    // GameManager has to be gone before BuildMainScene creates another one.
    engine.Step();
    AppFacade::Release();

    BuildMainScene();
    engine.Step();
    std::shared_ptr<AppFacade> second = AppFacade::Shared();
    EXPECT_NE(second, first);
    EXPECT_EQ(ComponentTypes(carrier), kManagerOrder);
    // The new facade must point at the manager on the new carrier, not at one remembered from the
    // destroyed scene.
    EXPECT_EQ(second->GetManager<host::NetworkManager>(ManagerName::Network),
              carrier->GetComponent<host::NetworkManager>());
}

TEST_F(StartUp, ManagersFindEachOtherThroughTheFacade) {
    BuildMainScene();
    engine.Step();
    // Any manager could ask for the others; the network manager stands in for them here, and
    // asking for its own kind gives itself.
    auto* net = carrier->GetComponent<host::NetworkManager>();
    EXPECT_EQ(net->SoundManager(), carrier->GetComponent<host::SoundManager>());
    EXPECT_EQ(net->TimerManager(), carrier->GetComponent<host::TimerManager>());
    EXPECT_EQ(net->ObjPoolManager(), carrier->GetComponent<host::ObjectPoolManager>());
    EXPECT_EQ(net->NetManager(), net);
    EXPECT_EQ(net->LuaManager(), carrier->components()[1].get());
    // A manager that was never created reads as null.
    EXPECT_EQ(net->ThreadManager(), nullptr);
    EXPECT_EQ(net->facade().get(), &AppFacade::Instance());

    // A destroyed manager is looked up again, and a new one under the name is found.
    AppFacade::Instance().RemoveManager(ManagerName::Sound);
    // The accessor has already returned the old sound manager above, so a pointer it kept without
    // checking would now lead to a destroyed object.
    engine.Step();
    EXPECT_EQ(net->SoundManager(), nullptr);
    auto* fresh = AppFacade::Instance().AddManager<host::SoundManager>(ManagerName::Sound);
    EXPECT_EQ(net->SoundManager(), fresh);
}

TEST_F(StartUp, AppViewKeepsTheLastUpdateText) {
    BuildMainScene();
    engine.Step();
    auto* view = generator->GetComponent<host::AppView>();
    ASSERT_NE(view, nullptr);
    // The text travels as a std::string in the message body, and the view puts it both in its
    // message field and on its label.
    AppFacade::Instance().SendMessageCommand(host::NotiConst::UPDATE_MESSAGE,
                                             std::string("正在解压"));
    EXPECT_EQ(view->message, "正在解压");
    ASSERT_NE(view->Label(), nullptr);
    EXPECT_EQ(view->Label()->text, "正在解压");
    // Progress and update messages share the one text, so the later replaces the earlier.
    AppFacade::Instance().SendMessageCommand(host::NotiConst::UPDATE_PROGRESS, std::string("50%"));
    EXPECT_EQ(view->message, "50%");
    // A message name the view does not listen for leaves the text alone.
    AppFacade::Instance().SendMessageCommand("SomethingElse", std::string("x"));
    EXPECT_EQ(view->message, "50%");

    // A destroyed view hears nothing more (and leaves the dispatcher: ASan would see a call).
    engine::Ref<host::AppView> viewRef(view);
    engine::Object::Destroy(generator);
    engine.Step();
    // The Ref reads as null once its object is destroyed, while the plain pointer would still hold
    // the old address.
    view = viewRef.Get();
    EXPECT_EQ(view, nullptr);
    AppFacade::Instance().SendMessageCommand(host::NotiConst::UPDATE_MESSAGE, std::string("y"));
}

} // namespace
