// Hooks and routines that change the world while the engine walks it: destroying, deactivating,
// adding and unloading from inside. Run under ASan, these pin that nothing dangles.
#include <gtest/gtest.h>

#include "engine/core/instantiate.h"
#include "engine/log.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using engine::Object;
using engine::Ref;
using engine::Routine;

// A behaviour whose hooks run what the test hands it.
class Probe : public engine::Behaviour {
    VANTROK_OBJECT(Probe, engine::Behaviour)
    using Action = std::function<void(Probe&)>;
    // An empty action is skipped, so a test sets just the hooks it needs. An action may be
    // replaced at any time, even by itself while it runs.
    Action awake, onEnable, update, onDisable, onDestroy;
    // Not owned. Tests that set it declare the log before the engine, because the engine's end can
    // still run hooks that write to it.
    HookLog* log = nullptr;
    std::string label = "p";
    Ref<GameObject> target;

    void Awake() override { Run("Awake", awake); }
    void OnEnable() override { Run("OnEnable", onEnable); }
    void Update() override { Run("Update", update); }
    void OnDisable() override { Run("OnDisable", onDisable); }
    void OnDestroy() override { Run("OnDestroy", onDestroy); }

private:
    // The entry, such as "p.OnDestroy", is written before the action runs: afterwards label and
    // log may belong to a freed object. For the same reason nothing here touches a member once the
    // copy has been called.
    void Run(const char* hook, const Action& action) {
        if (log != nullptr) {
            log->push_back(label + "." + hook);
        }
        if (action) {
            // The copy also keeps the callable alive when the action assigns to its own hook, as
            // the update in UpdateThatChangesOtherObjectsMidPass does.
            Action copy = action; // the action may destroy this
            copy(*this);
        }
    }
};
VANTROK_REGISTER_TYPE(Probe) {
    type.Field("target", &Probe::target);
}

// Needs a current engine with an active scene, since neither pointer is checked.
engine::Scene& Active() {
    return *engine::Engine::Current()->Scenes().GetActiveScene();
}

// The first probe destroys itself or its object from Awake or OnEnable, while SetActive is still
// going through the components. Where the component alone goes, the second probe shows that the
// walk went on: it wakes, is enabled and gets one Update in each of the two frames.
TEST(Reentrancy, HooksThatDestroyTheirOwnComponentOrObjectAtOnce) {
    struct Case {
        const char* name;
        bool inAwake; // else in OnEnable
        bool wholeObject;
    };
    for (Case c : {Case{"awake component", true, false}, Case{"awake object", true, true},
                   Case{"enable component", false, false}, Case{"enable object", false, true}}) {
        HookLog log; // outlives the engine, whose end runs hooks
        SteppedEngine fixture;
        Ref<GameObject> object;
        auto destroy = [&c](Probe& self) {
            if (c.wholeObject) {
                Object::DestroyImmediate(self.gameObject());
            } else {
                Object::DestroyImmediate(&self);
            }
        };
        // A second probe after the first, so the activation loop goes on after the hook.
        auto detached = GameObject::CreateDetached("A");
        Probe* first = detached->AddComponent<Probe>();
        (c.inAwake ? first->awake : first->onEnable) = destroy;
        Probe* second = detached->AddComponent<Probe>();
        second->label = "second";
        second->log = &log;
        // Inactive while it is attached, so that the hooks run from the SetActive(true) below,
        // when the Ref already holds the object.
        detached->SetActive(false);
        object = GameObject::Attach(std::move(detached), Active());
        object->SetActive(true);
        fixture.Frames(2);
        if (c.wholeObject) {
            EXPECT_FALSE(object) << c.name;
        } else {
            ASSERT_TRUE(object) << c.name;
            EXPECT_EQ(object->GetComponents<Probe>().size(), 1u) << c.name;
            EXPECT_EQ(
                log, (HookLog{"second.Awake", "second.OnEnable", "second.Update", "second.Update"}))
                << c.name;
        }
    }
}

// The Update of the first object deactivates one later object, frees another and adds a new one,
// while the engine is still going through the Updates of that frame.
TEST(Reentrancy, UpdateThatChangesOtherObjectsMidPass) {
    HookLog log;
    SteppedEngine fixture;
    auto make = [&](const std::string& name) {
        Probe* probe = GameObject::Create(name)->AddComponent<Probe>();
        probe->label = name;
        // Set after AddComponent, so Awake and OnEnable have already run unlogged.
        probe->log = &log;
        return probe;
    };
    Probe* a = make("a");
    Probe* b = make("b");
    Probe* c = make("c");
    make("d");
    fixture.Frames(1);
    // Taken now, because c points to freed memory once the Update has run.
    Ref<GameObject> cObject(c->gameObject());
    a->update = [&](Probe&) {
        b->gameObject()->SetActive(false);         // later in the pass: skipped from now on
        Object::DestroyImmediate(c->gameObject()); // later in the pass, freed at once
        Probe* added = GameObject::Create("e")->AddComponent<Probe>();
        added->label = "e";
        added->log = &log;
        // Once is enough: c is gone, so a second run would use a dead pointer.
        a->update = nullptr;
    };
    log.clear();
    fixture.Frames(2);
    EXPECT_FALSE(cObject);
    // The first five entries are the first frame, in which b and c get their closing hooks but no
    // Update. The last three are the second frame: b is still inactive, and e, added in the middle
    // of the first pass, has its first Update.
    EXPECT_EQ(log, (HookLog{"a.Update", "b.OnDisable", "c.OnDisable", "c.OnDestroy", "d.Update",
                            "a.Update", "d.Update", "e.Update"}));
}

// Destroy puts the destruction off: the object still gets its Update in the coming frame, then
// OnDisable and OnDestroy. Neither the three requests made beforehand nor the two made by the
// hooks may run a hook twice.
TEST(Reentrancy, DestroyTwiceAndDestroyDuringDestroy) {
    HookLog log;
    SteppedEngine fixture;
    Probe* probe = GameObject::Create("A")->AddComponent<Probe>();
    probe->log = &log;
    GameObject* object = probe->gameObject();
    // Asking again from the hooks of the destruction is harmless.
    probe->onDisable = [](Probe& self) { Object::Destroy(self.gameObject()); };
    probe->onDestroy = [](Probe& self) { Object::DestroyImmediate(self.gameObject()); };
    Ref<GameObject> ref(object);
    Object::Destroy(object);
    Object::Destroy(object);
    Object::Destroy(probe);
    fixture.Frames(1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(log, (HookLog{"p.Update", "p.OnDisable", "p.OnDestroy"}));
    // A request left over from the hooks would come due here, on an object that is already freed.
    fixture.Frames(1);
}

TEST(Reentrancy, UnloadWhileDestroyHooksCreateObjects) {
    // Objects that destruction hooks add to the scene being unloaded go with it, hooks and all,
    // and none is left in the engine's frame lists.
    HookLog log;
    SteppedEngine fixture;
    auto& scenes = fixture.engine.Scenes();
    scenes.RegisterBuiltIn("Level", [](std::vector<std::unique_ptr<GameObject>>& roots) {
        roots.push_back(GameObject::CreateDetached("LevelRoot"));
        return engine::Status::Success();
    });
    ASSERT_TRUE(scenes.LoadScene("Level", engine::LoadSceneMode::Single));
    Ref<Probe> spawned;
    Probe* probe = GameObject::Find("LevelRoot")->AddComponent<Probe>();
    // Runs inside UnloadScene. The new probe has its own OnDisable and OnDestroy still to come,
    // and UnloadScene has to reach them before it returns.
    probe->onDestroy = [&](Probe&) {
        Probe* made = GameObject::Create("Spawned")->AddComponent<Probe>();
        made->label = "spawned";
        made->log = &log;
        spawned = made;
    };
    fixture.Frames(1);
    ASSERT_TRUE(scenes.UnloadScene("Level"));
    // Checked before another frame runs, so the unload itself must have taken the new object.
    EXPECT_FALSE(spawned);
    fixture.Frames(2);
    // The first probe has no log, so these two entries come from the spawned one. An Update here
    // would mean that the frames after the unload still reached it.
    EXPECT_EQ(log, (HookLog{"spawned.OnDisable", "spawned.OnDestroy"}));
}

// A routine runs up to its first wait inside StartCoroutine, so the wait at the top moves the
// destruction into a frame, where the engine is resuming the routine. The statement after the
// destruction must still run, so the coroutine has to last until it next suspends; the second wait
// must never return.
Routine DestroyOwnObject(Probe* owner, bool immediate, bool* after) {
    co_await engine::NextFrame{};
    if (immediate) {
        Object::DestroyImmediate(owner->gameObject());
    } else {
        Object::Destroy(owner->gameObject());
    }
    *after = true;
    co_await engine::NextFrame{};
    ADD_FAILURE() << "resumed after its owner was destroyed";
}

// The id is known when StartCoroutine has returned, so it comes in through a pointer and is read
// after the first wait, by which time the caller has stored it. Stopping itself ends the routine
// at the next wait, so the second increment is never reached.
Routine StopSelf(Probe* owner, engine::RoutineId* self, int* steps) {
    co_await engine::NextFrame{};
    ++*steps;
    owner->StopCoroutine(*self);
    co_await engine::NextFrame{};
    ++*steps;
}

// The name is taken by value: the routine keeps its own copy across the wait, where a reference to
// the caller's temporary string would dangle.
Routine UnloadOwnScene(std::string scene, bool* after) {
    co_await engine::NextFrame{};
    (void)engine::Engine::Current()->Scenes().UnloadScene(scene);
    *after = true;
    co_await engine::NextFrame{};
    ADD_FAILURE() << "resumed after its scene was unloaded";
}

// A routine ends what it runs on by destroying its owner, deferred or at once, by stopping itself,
// or by unloading its scene. In the owner and scene cases the routine count has to drop to zero,
// so nothing is left waiting.
TEST(Reentrancy, RoutinesThatEndTheirOwnOwner) {
    for (bool immediate : {false, true}) {
        SteppedEngine fixture;
        Probe* probe = GameObject::Create("A")->AddComponent<Probe>();
        Ref<GameObject> object(probe->gameObject());
        bool after = false;
        probe->StartCoroutine(DestroyOwnObject(probe, immediate, &after));
        // The first frame resumes the routine and ends its owner; the other two give a routine
        // that survived the chance to resume and fail the test.
        fixture.Frames(3);
        EXPECT_TRUE(after);
        EXPECT_FALSE(object);
        EXPECT_EQ(fixture.engine.Routines().Count(), 0u);
    }
    {
        SteppedEngine fixture;
        Probe* probe = GameObject::Create("A")->AddComponent<Probe>();
        engine::RoutineId id;
        int steps = 0;
        id = probe->StartCoroutine(StopSelf(probe, &id, &steps));
        fixture.Frames(3);
        EXPECT_EQ(steps, 1);
        EXPECT_FALSE(fixture.engine.Routines().IsRunning(id));
    }
    {
        SteppedEngine fixture;
        auto& scenes = fixture.engine.Scenes();
        scenes.RegisterBuiltIn("Level", [](std::vector<std::unique_ptr<GameObject>>& roots) {
            auto root = GameObject::CreateDetached("LevelRoot");
            root->AddComponent<Probe>();
            roots.push_back(std::move(root));
            return engine::Status::Success();
        });
        ASSERT_TRUE(scenes.LoadScene("Level", engine::LoadSceneMode::Additive));
        Probe* probe = GameObject::Find("LevelRoot")->GetComponent<Probe>();
        bool after = false;
        probe->StartCoroutine(UnloadOwnScene("Level", &after));
        fixture.Frames(3);
        EXPECT_TRUE(after);
        EXPECT_EQ(scenes.GetSceneByName("Level"), nullptr);
        EXPECT_EQ(fixture.engine.Routines().Count(), 0u);
    }
}

// Three links that cannot be followed: a reference to a destroyed object, a new parent that is the
// object or lies inside it, and a move to the scene level when there is no scene.
TEST(Reentrancy, InstantiateWithADestroyedReferenceAndBadReparenting) {
    SteppedEngine fixture;
    GameObject* gone = GameObject::Create("Gone");
    GameObject* root = GameObject::Create("Root");
    GameObject* child = GameObject::Create("Child");
    child->SetParent(root);
    root->AddComponent<Probe>()->target = gone;
    // Root's probe still names the object when it is freed, so the copy is made from a reference
    // that has gone empty and must come out empty too.
    Object::DestroyImmediate(gone);
    GameObject* copy = engine::Instantiate(*root);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->GetComponent<Probe>()->target);

    auto logs = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scope(logs);
    // Into its own child, or into itself: refused, nothing moves.
    root->SetParent(child);
    root->SetParent(root);
    EXPECT_EQ(root->parentObject(), nullptr);
    EXPECT_EQ(child->parentObject(), root);
    EXPECT_TRUE(
        logs->ContainsSubstring("Failed to re-parent 'Root': the new parent is inside it."));

    // A child of a detached tree with no scene to go to stays where it was.
    auto tree = GameObject::CreateDetached("Tree");
    GameObject* leaf = GameObject::Attach(GameObject::CreateDetached("Leaf"), *tree);
    // SetParent(nullptr) would hand the leaf to a scene; with this engine there is none to take
    // it, and the tree has to go on owning it.
    engine::Engine bare; // no scene loaded in this one
    leaf->SetParent(nullptr);
    ASSERT_EQ(tree->children().size(), 1u);
    EXPECT_EQ(tree->children()[0].get(), leaf);
    EXPECT_EQ(leaf->parentObject(), tree.get());
}

// Logs its label on a pause notice, then may deactivate another object. log is used without a
// check, so it has to be set before the notice is sent.
struct Noticed : engine::Behaviour {
    std::vector<std::string>* log = nullptr;
    std::string label;
    GameObject* deactivates = nullptr;
    void OnApplicationPause(bool) override {
        log->push_back(label);
        if (deactivates != nullptr) {
            deactivates->SetActive(false);
        }
    }
};

TEST(Reentrancy, NoticesSkipWhatAnEarlierNoticeDeactivated) {
    std::vector<std::string> log;
    SteppedEngine fixture;
    auto add = [&](const char* name) {
        // AddComponent gives back the base type; the cast is right because the component was just
        // made as a Noticed.
        auto* noticed = static_cast<Noticed*>(
            GameObject::Create(name)->AddComponent(std::make_unique<Noticed>()));
        noticed->log = &log;
        noticed->label = name;
        return noticed;
    };
    Noticed* first = add("first");
    Noticed* second = add("second");
    add("third");
    first->deactivates = second->gameObject();
    fixture.engine.NotifyPause(true);
    // second is missing because first switched its object off during the same notice; third shows
    // that the round went on.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
}

// A destruction is started on a probe or its object, and a hook of that probe then destroys the
// probe, its object or the object's parent at once. When the hook returns, the outer call may find
// that what it was destroying is already gone.
TEST(Reentrancy, DestructionHooksThatDestroyMoreAtOnce) {
    struct Case {
        const char* name;
        bool componentOnly; // destroy the probe, else its object
        bool inDisable;     // the hook, else OnDestroy
        int target;         // 0: the probe, 1: its object, 2: the object's parent
    };
    const Case cases[] = {
        {"component, OnDestroy takes the object", true, false, 1},
        {"component, OnDisable takes the component", true, true, 0},
        {"component, OnDisable takes the object", true, true, 1},
        {"object, OnDisable takes the parent", false, true, 2},
        {"object, OnDestroy takes the parent", false, false, 2},
    };
    for (const Case& c : cases) {
        SteppedEngine fixture;
        GameObject* parent = GameObject::Create("P");
        GameObject* object = GameObject::Create("A");
        object->SetParent(parent);
        Probe* probe = object->AddComponent<Probe>();
        auto hook = [&c](Probe& self) {
            // Read while the hook runs, when all three are still alive; the index is Case::target.
            Object* targets[] = {&self, self.gameObject(), self.gameObject()->parentObject()};
            Object::DestroyImmediate(targets[c.target]);
        };
        (c.inDisable ? probe->onDisable : probe->onDestroy) = hook;
        Ref<GameObject> objectRef(object);
        Ref<GameObject> parentRef(parent);
        Ref<Probe> probeRef(probe);
        Object::DestroyImmediate(c.componentOnly ? static_cast<Object*>(probe) : object);
        EXPECT_FALSE(probeRef) << c.name;
        // The object outlives the call in one case, the second of the table, where the component
        // alone is destroyed and its hook asks for the component again.
        EXPECT_EQ(static_cast<bool>(objectRef), c.componentOnly && c.target == 0) << c.name;
        EXPECT_EQ(static_cast<bool>(parentRef), c.target != 2) << c.name;
        fixture.Frames(1);
    }
}

Routine DestroyOwnerAndThrow(Probe* owner) {
    co_await engine::NextFrame{};
    Object::DestroyImmediate(owner->gameObject());
    throw std::runtime_error("after the owner went");
}

// An Update and a routine each free their object and then throw. Both messages have to reach the
// log although there is no object left to report on, and an exception escaping from Frames would
// fail the test by itself.
TEST(Reentrancy, HooksAndRoutinesThatThrowAfterDestroyingTheirObject) {
    SteppedEngine fixture;
    auto logs = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scope(logs);
    Probe* updating = GameObject::Create("U")->AddComponent<Probe>();
    updating->update = [](Probe& self) {
        Object::DestroyImmediate(self.gameObject());
        throw std::runtime_error("after the object went");
    };
    Probe* owner = GameObject::Create("R")->AddComponent<Probe>();
    owner->StartCoroutine(DestroyOwnerAndThrow(owner));
    fixture.Frames(2);
    EXPECT_TRUE(logs->ContainsSubstring("after the object went"));
    EXPECT_TRUE(logs->ContainsSubstring("after the owner went"));
    EXPECT_EQ(GameObject::Find("U"), nullptr);
    EXPECT_EQ(GameObject::Find("R"), nullptr);
}

// Destroys itself, or its object, from its own OnEnable, so it is gone before the call that
// enabled it returns. wholeObject has to be set before the component is added, since OnEnable can
// run inside AddComponent.
struct GoneOnEnable : engine::Behaviour {
    bool wholeObject = false;
    void OnEnable() override {
        if (wholeObject) {
            Object::DestroyImmediate(gameObject());
        } else {
            Object::DestroyImmediate(this);
        }
    }
};

// Four combinations: the component or the whole object goes, and OnEnable is set off by
// AddComponent or by a later SetEnabled(true).
TEST(Reentrancy, EnableHooksThatDestroyAtOnceWhenAddedOrEnabled) {
    for (bool wholeObject : {false, true}) {
        for (bool throughSetEnabled : {false, true}) {
            SteppedEngine fixture;
            GameObject* object = GameObject::Create("A");
            Ref<GameObject> objectRef(object);
            auto made = std::make_unique<GoneOnEnable>();
            made->wholeObject = wholeObject;
            if (throughSetEnabled) {
                made->SetEnabled(false);
            }
            engine::Component* added = object->AddComponent(std::move(made));
            // A component that destroyed itself while being added comes back as null, not as a
            // pointer to freed memory.
            EXPECT_EQ(added == nullptr, !throughSetEnabled);
            if (throughSetEnabled) {
                // added is dead once this returns, so what follows looks at the Ref alone.
                static_cast<GoneOnEnable*>(added)->SetEnabled(true);
            }
            fixture.Frames(2);
            EXPECT_EQ(static_cast<bool>(objectRef), !wholeObject);
            if (objectRef) {
                EXPECT_EQ(objectRef->components().size(), 1u); // the Transform
            }
        }
    }
}

// The Awake of the first scene's root replaces that scene while its load is still under way.
// Whether the load is direct or deferred to a frame, Main must end up as the one scene, active and
// able to take new objects.
TEST(Reentrancy, AwakeThatLoadsAnotherSceneInItsPlace) {
    SteppedEngine fixture;
    auto& scenes = fixture.engine.Scenes();
    scenes.RegisterBuiltIn("Boot", [](std::vector<std::unique_ptr<GameObject>>& roots) {
        auto root = GameObject::CreateDetached("Loader");
        root->AddComponent<Probe>()->awake = [](Probe&) {
            (void)engine::Engine::Current()->Scenes().LoadScene("Main");
        };
        roots.push_back(std::move(root));
        return engine::Status::Success();
    });
    scenes.RegisterBuiltIn("Main", [](std::vector<std::unique_ptr<GameObject>>& roots) {
        roots.push_back(GameObject::CreateDetached("MainRoot"));
        return engine::Status::Success();
    });
    for (bool async : {false, true}) {
        if (async) {
            scenes.LoadSceneAsync("Boot");
            fixture.Frames(1);
        } else {
            ASSERT_TRUE(scenes.LoadScene("Boot"));
        }
        ASSERT_NE(scenes.GetActiveScene(), nullptr);
        EXPECT_EQ(scenes.GetActiveScene()->name(), "Main");
        EXPECT_EQ(scenes.sceneCount(), 1);
        ASSERT_NE(GameObject::Create("After"), nullptr);
        EXPECT_EQ(GameObject::Find("After")->scene(), scenes.GetActiveScene());
        fixture.Frames(1);
    }
}

// Loading Main unloads the level, whose OnDestroy asks the scene manager for another change in the
// middle of that: way 0 loads Other, way 1 unloads Level1, the scene already going.
TEST(Reentrancy, DestroyHooksThatLoadOrUnloadWhileTheirSceneUnloads) {
    SteppedEngine fixture;
    auto& scenes = fixture.engine.Scenes();
    // The level's destroy hook loads another scene in its place, or unloads its own scene again.
    for (int way = 0; way < 2; ++way) {
        scenes.RegisterBuiltIn("Level" + std::to_string(way),
                               [way](std::vector<std::unique_ptr<GameObject>>& roots) {
                                   auto root = GameObject::CreateDetached("Switcher");
                                   root->AddComponent<Probe>()->onDestroy = [way](Probe&) {
                                       auto& manager = engine::Engine::Current()->Scenes();
                                       if (way == 0) {
                                           (void)manager.LoadScene("Other");
                                       } else {
                                           (void)manager.UnloadScene("Level1");
                                       }
                                   };
                                   roots.push_back(std::move(root));
                                   return engine::Status::Success();
                               });
    }
    // These two builders add no roots, so the scenes are empty and have no hooks of their own.
    scenes.RegisterBuiltIn("Other", [](auto&) { return engine::Status::Success(); });
    scenes.RegisterBuiltIn("Main", [](auto&) { return engine::Status::Success(); });
    for (int way = 0; way < 2; ++way) {
        ASSERT_TRUE(scenes.LoadScene("Level" + std::to_string(way)));
        fixture.Frames(1);
        ASSERT_TRUE(scenes.LoadScene("Main"));
        // The load asked for last in the outer call wins; nothing of the level is left.
        EXPECT_EQ(scenes.sceneCount(), 1) << way;
        ASSERT_NE(scenes.GetActiveScene(), nullptr);
        EXPECT_EQ(scenes.GetActiveScene()->name(), "Main") << way;
        fixture.Frames(1);
    }
}

// A destroy hook that loads its own scene again, alone: the load that unloads the old copy
// unloads the hook's copy too, but not the copy that one's hook loads (the hook would run again,
// for ever).
TEST(Reentrancy, DestroyHookThatReloadsItsOwnSceneDoesNotRecurse) {
    SteppedEngine fixture;
    auto& scenes = fixture.engine.Scenes();
    int loads = 0;
    scenes.RegisterBuiltIn("Loop", [&loads](std::vector<std::unique_ptr<GameObject>>& roots) {
        ++loads;
        auto root = GameObject::CreateDetached("Reloader");
        root->AddComponent<Probe>()->onDestroy = [&loads](Probe&) {
            if (loads < 50) { // a bound, so that the fault shows as a count, not a hang
                (void)engine::Engine::Current()->Scenes().LoadScene("Loop");
            }
        };
        roots.push_back(std::move(root));
        return engine::Status::Success();
    });
    ASSERT_TRUE(scenes.LoadScene("Loop"));
    ASSERT_TRUE(scenes.LoadScene("Loop"));
    // The first load, the second, and one hook load in each round of the second's unloading.
    EXPECT_EQ(loads, 4);
    // The two are the outer call's scene and the copy loaded by the last hook, which is left in
    // place so that the chain ends.
    EXPECT_EQ(scenes.sceneCount(), 2);
    ASSERT_NE(scenes.GetActiveScene(), nullptr);
    EXPECT_EQ(scenes.GetActiveScene()->name(), "Loop");
    fixture.Frames(1);
    loads = 50; // the engine's own teardown unloads them without a reload
}

} // namespace
} // namespace vantrok::test
