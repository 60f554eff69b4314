// ResourceManager over content made by vantrok-pack, in a stepped engine.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/core/scene_file.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "host/resources/resource_manager.h"
#include "host/resources/resource_manager_bindings.h"
#include "host/scripthost/util.h"
#include "script/binding.h"
#include "script/bindings/engine_bindings.h"
#include "script/lua_state.h"
#include "tests/common/engine_fixture.h"
#include "tests/common/temp_dir.h"
#include "tools/pack/packer.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using engine::Object;
using host::ResourceManager;
using Names = std::vector<std::string>;

// A component whose only state is a reference to another object. Tests read target after a load to
// tell whether a reference that crosses from one bundle into another was resolved.
class Holder : public engine::Behaviour {
    VANTROK_OBJECT(Holder, engine::Behaviour)
    engine::Ref<engine::Object> target;
};
// The type name and the field name registered here are the strings Template writes into its JSON,
// so the two must change together.
VANTROK_REGISTER_TYPE(Holder) {
    type.Field("target", &Holder::target);
}

// Encodes a blank 4x4 image by way of a file, because the bytes are read back from a path. The
// process id in the name keeps test processes that run side by side from overwriting each other's
// file.
std::string Png() {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32);
    std::string path = "/tmp/vantrok-rm-test-" + std::to_string(getpid()) + ".png";
    IMG_SavePNG(surface, path.c_str());
    SDL_FreeSurface(surface);
    std::string bytes = *engine::ReadFileText(path);
    std::remove(path.c_str());
    return bytes;
}

// Builds the JSON for one object with one Holder. With a reference, the component gains a fields
// entry: Template("Panel", "shared/Hero.sprite.json") makes target point to that asset. The
// strings are pasted in unescaped, so pass plain names and paths. The object name is what
// GetName() returns later and may differ from the file name, as with Card.prefab.json, which holds
// CardA in one bundle and CardB in the other.
std::string Template(const std::string& name, const std::string& reference = "") {
    std::string fields =
        reference.empty() ? "" : R"(, "fields": {"target": {"asset": ")" + reference + R"("}})";
    return R"({"objects": [{"id": 1, "name": ")" + name +
           R"(", "components": [{"type": "Holder", "id": 2)" + fields + "}]}]}";
}

// Bundles (by manifest order): a/common, b/common, hud -> skin.hd, shared, skin.hd, skin.sd,
// ui -> shared, uitexture/icons.
void WriteContent(const TempDir& dir) {
    // The set is built for collisions. Two bundles end in "common" and both contain a Card, which
    // tests lookup by file name. The skin folders share one bundle name and differ only in
    // variant, which tests remapping. Panel and Hud refer into other bundles, and that is what
    // gives ui and hud their dependencies; Badge and the Cards refer to nothing.
    const std::pair<std::string, std::string> files[] = {
        {"Bundles/shared/atlas.png", Png()},
        {"Bundles/shared/Hero.sprite.json", R"({"texture": {"asset": "shared/atlas.png"}})"},
        {"Bundles/ui/Panel.prefab.json", Template("Panel", "shared/Hero.sprite.json")},
        {"Bundles/ui/Badge.prefab.json", Template("Badge")},
        {"Bundles/a/common/Card.prefab.json", Template("CardA")},
        {"Bundles/b/common/Card.prefab.json", Template("CardB")},
        {"Bundles/uitexture/icons/Icon.prefab.json", Template("Icon")},
        {"Bundles/skin_hd/bundle.json", R"({"name": "skin", "variant": "hd"})"},
        {"Bundles/skin_hd/Look.prefab.json", Template("LookHd")},
        {"Bundles/skin_sd/bundle.json", R"({"name": "skin", "variant": "sd"})"},
        {"Bundles/skin_sd/Look.prefab.json", Template("LookSd")},
        {"Bundles/hud/Hud.prefab.json", Template("Hud", "skin_hd/Look.prefab.json")},
        {"Resources/config/us.txt", "ui_ok=OK"},
    };
    for (const auto& [path, text] : files) {
        dir.Write("content/" + path, text);
    }
}

// Member order matters: the directory comes first because later members take paths from it, and it
// is destroyed last, after everything that may still read its files. The log sink is likewise
// built before the scope that installs it. The manager pointer is not owned here; it belongs to
// the GameObject made in the constructor and dangles once that object is destroyed.
struct Fixture {
    TempDir dir;
    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped{log};
    SteppedEngine stepped;
    // The built-in resources are read straight from the unpacked content folder, whereas bundles
    // are read from the packed copies the constructor writes under persistent/StreamingAssets.
    engine::AssetSystem assets{
        {.cacheDir = dir / "cache", .resourcesRoot = dir / "content/Resources"}};
    ResourceManager* manager = nullptr;

    // Packs the content for real rather than faking bundles, so the manifest, the dependencies and
    // the variants come from the same packer code that makes shipped content. The platform and the
    // persistent path are set before the manager is created, and they have to agree with the
    // folder the packed files are written to.
    Fixture() {
        WriteContent(dir);
        tools::PackConfig config;
        auto tree = tools::BuildContentTree(dir / "content", config);
        EXPECT_TRUE(tree) << tree.error();
        for (const auto& [path, bytes] : tree->files) {
            dir.Write("persistent/StreamingAssets/" + path,
                      std::string(bytes.begin(), bytes.end()));
        }
        stepped.engine.App().platform = engine::PlatformProfile::Android;
        stepped.engine.App().persistentDataPath = dir / "persistent";
        manager = GameObject::Create("GameManager")->AddComponent<ResourceManager>();
    }
    // Joins without adding a separator, so it relies on DataPath() ending in one.
    std::string Data(const std::string& name) const { return host::Util::DataPath() + name; }
    void Frames(int count) { stepped.Frames(count); }
    // Steps frames until the callback has run. The limit of 20 turns a callback that never comes
    // into a failure instead of a hang. A fatal assertion in a helper leaves only the helper, so
    // the calling test carries on after it.
    void Initialize() {
        bool ready = false;
        manager->Initialize("StreamingAssets", [&] { ready = true; });
        for (int i = 0; i < 20 && !ready; ++i) {
            Frames(1);
        }
        ASSERT_TRUE(ready);
    }
    // Returns -99 for a bundle that is not in the table, so that it can't be confused with 0,
    // which is a real count: a bundle opened only as a dependency or by the immediate path has it.
    int Count(const std::string& bundle) const {
        auto it = manager->LoadedAssetBundles().find(bundle);
        return it == manager->LoadedAssetBundles().end() ? -99 : it->second.m_ReferencedCount;
    }
    bool IsOpen(const std::string& bundle) const {
        return manager->LoadedAssetBundles().contains(bundle);
    }
    // Queued load of one template; returns the names the callback saw, once it ran.
    void Load(const std::string& bundle, Names names, Names* seen) {
        // The callback runs on a later frame and writes through the pointer, so the caller's
        // vector must outlive the frames it steps. A missing asset is recorded as "null" rather
        // than skipped, which keeps results lined up with the requested names.
        manager->LoadPrefab(bundle, names, [seen](const std::vector<Object*>& got) {
            for (Object* object : got) {
                seen->push_back(object ? object->GetName() : "null");
            }
        });
    }
    // Keeps the text of error entries in log order. Tests compare the whole list or its size, so
    // an unexpected extra error fails them too.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const auto& entry : log->Entries()) {
            if (entry.level == engine::LogLevel::Error) {
                out.push_back(entry.text);
            }
        }
        return out;
    }
};

TEST(ResourceManager, InitializeLoadsTheManifestAndKeepsItsBundleOpen) {
    Fixture f;
    f.Initialize();
    // The names are in sorted order, which later decides the winner when two bundles share a file
    // name. The bundle that carries the manifest is not listed in it.
    EXPECT_EQ(
        f.manager->AllManifest(),
        (Names{"a/common.vantrok", "b/common.vantrok", "hud.vantrok", "shared.vantrok",
               "skin.hd.vantrok", "skin.sd.vantrok", "ui.vantrok", "uitexture/icons.vantrok"}));
    EXPECT_EQ(f.Count("StreamingAssets"), 1);
    ASSERT_NE(f.manager->Manifest(), nullptr);
    EXPECT_EQ(f.manager->Manifest()->GetAllDependencies("ui.vantrok"), (Names{"shared.vantrok"}));

    // A second Initialize serves the open manifest bundle again; the tables stay in step.
    f.Initialize();
    EXPECT_EQ(f.Count("StreamingAssets"), 2);
    EXPECT_TRUE(f.manager->OpenBundles().contains("StreamingAssets"));
    // The streamed front() is evaluated only when the check fails, that is, when the list has an
    // entry, so an empty list is never read.
    EXPECT_TRUE(f.Errors().empty()) << f.Errors().front();
}

TEST(ResourceManager, NameResolution) {
    Fixture f;
    f.Initialize();
    // A name is lowered and given the .vantrok suffix if it lacks one. Without a slash it is then
    // matched against the file names in the manifest, so COMMON becomes common.vantrok and finds
    // a/common.vantrok. The manifest bundle's own name passes through unchanged, with its capitals
    // and without a suffix.
    const std::pair<std::string, std::string> cases[] = {
        {"StreamingAssets", "StreamingAssets"},
        {"COMMON", "a/common.vantrok"}, // the first manifest entry with that file name
        {"Common.vantrok", "a/common.vantrok"},
        {"B/Common", "b/common.vantrok"},
        {"never/Seen", "never/seen.vantrok"}, // a path is not looked up
        {"Skin.HD", "skin.hd.vantrok"},
    };
    for (const auto& [given, resolved] : cases) {
        EXPECT_EQ(f.manager->GetRealAssetPath(given), resolved) << given;
    }
    EXPECT_THROW(f.manager->GetRealAssetPath("Missing"), std::runtime_error);
    EXPECT_EQ(f.Errors(), (Names{"GetRealAssetPath Error:>>missing.vantrok"}));
    // The name is resolved before anything is queued, so a name that can't be resolved throws to
    // the caller and leaves no queue entry behind.
    EXPECT_THROW(f.manager->LoadPrefab("missing", "X", [](auto&) {}), std::runtime_error);
    EXPECT_FALSE(f.manager->IsLoading("missing.vantrok"));
}

TEST(ResourceManager, QueuedLoadsShareOneOpenAndCountEveryRequest) {
    Fixture f;
    f.Initialize();
    Names seen;
    // Three spellings of one bundle resolve to the same key, so the requests join one queue.
    f.Load("UI", {"Panel"}, &seen);
    f.Load("ui", {"Badge", "Panel"}, &seen);
    f.Load("ui.vantrok", {"Nope"}, &seen);
    EXPECT_TRUE(seen.empty()); // callbacks never run inside the call
    EXPECT_TRUE(f.manager->IsLoading("ui.vantrok"));
    f.Frames(8);
    // Requests are served in the order they were made, and the names in each keep their own order.
    // The asset that doesn't exist yields a null entry, not a missing callback.
    EXPECT_EQ(seen, (Names{"Panel", "Badge", "Panel", "null"}));
    EXPECT_FALSE(f.manager->IsLoading("ui.vantrok"));
    // The count follows requests, not assets: four names were asked for in three requests, which
    // gives 3.
    EXPECT_EQ(f.Count("ui.vantrok"), 3);
    EXPECT_EQ(f.Count("shared.vantrok"), 0); // opened as a dependency
    EXPECT_EQ(f.manager->Dependencies().at("ui.vantrok"), (Names{"shared.vantrok"}));
    EXPECT_TRUE(f.Errors().empty()); // one open each: a second open would have been refused

    // The template's reference into its dependency was resolved.
    Object* panel = f.assets.FindBundle("ui.vantrok")->LoadAsset("Panel");
    auto* holder = static_cast<GameObject*>(panel)->GetComponent<Holder>();
    ASSERT_TRUE(holder->target);
    EXPECT_EQ(holder->target->GetName(), "Hero");

    // One release: the bundle keeps two references, its dependency is released once and
    // forgotten.
    f.manager->UnloadAssetBundle("ui");
    EXPECT_EQ(f.Count("ui.vantrok"), 2);
    EXPECT_FALSE(f.IsOpen("shared.vantrok"));
    EXPECT_FALSE(f.manager->Dependencies().contains("ui.vantrok"));
    f.manager->UnloadAssetBundle("ui");
    // Three requests gave a count of 3, so the release above leaves 1 and this one, the third,
    // closes the bundle.
    f.manager->UnloadAssetBundle("ui", true);
    EXPECT_FALSE(f.IsOpen("ui.vantrok"));
    EXPECT_FALSE(f.manager->OpenBundles().contains("ui.vantrok"));
    EXPECT_TRUE(f.log->Contains("ui.vantrok has been unloaded successfully"));
    f.manager->UnloadAssetBundle("ui"); // not open: nothing happens
}

// The dependency record belongs to the bundle, not to the request. The first release of a bundle
// consumes the record, and later releases find none, so a shared dependency is not counted down
// twice for one count up.
TEST(ResourceManager, DependenciesAreReleasedOncePerRecordedEntry) {
    Fixture f;
    f.Initialize();
    Names seen;
    f.Load("shared", {"Hero"}, &seen);
    f.Load("shared", {"Hero"}, &seen);
    f.Frames(6);
    ASSERT_EQ(f.Count("shared.vantrok"), 2);
    f.Load("ui", {"Panel"}, &seen);
    f.Load("ui", {"Badge"}, &seen);
    f.Frames(8);
    EXPECT_EQ(f.Count("ui.vantrok"), 2);
    // shared stood at 2 from its own requests. The two ui requests add only 1 between them,
    // because the dependency is taken when ui is opened and ui is opened once.
    EXPECT_EQ(f.Count("shared.vantrok"), 3); // one more for the bundle that needs it

    // This release takes ui from 2 to 1 and shared from 3 to 2, and erases the dependency record.
    // The next one closes ui and leaves shared alone.
    f.manager->UnloadAssetBundle("ui");
    EXPECT_EQ(f.Count("ui.vantrok"), 1);
    EXPECT_EQ(f.Count("shared.vantrok"), 2);
    f.manager->UnloadAssetBundle("ui");
    EXPECT_FALSE(f.IsOpen("ui.vantrok"));
    EXPECT_EQ(f.Count("shared.vantrok"), 2); // not released again
    EXPECT_TRUE(f.Errors().empty()) << f.Errors().front();
}

TEST(ResourceManager, ARequestWithoutAssetNamesIsServedAfterTheCall) {
    Fixture f;
    f.Initialize();
    Names seen;
    f.Load("ui", {"Badge"}, &seen);
    f.Frames(8);
    ASSERT_EQ(f.Count("ui.vantrok"), 1);
    int calls = 0;
    // The callback still has to run when there is nothing to load, and the request still counts as
    // a reference: the bundle goes from 1 to 2.
    f.manager->LoadPrefab("ui", Names{}, [&](const std::vector<Object*>& got) {
        EXPECT_TRUE(got.empty());
        ++calls;
    });
    EXPECT_EQ(calls, 0); // the bundle is open, yet the callback waits for the routine
    f.Frames(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(f.Count("ui.vantrok"), 2);
}

TEST(ResourceManager, RequestsAppendedWhileTheRoutineWaitsAreServedByIt) {
    Fixture f;
    f.Initialize();
    Names seen;
    f.Load("a/common", {"Card"}, &seen);
    // A count of -99 means the bundle is not open yet. Stepping one frame at a time stops at the
    // first frame on which it is open, before the asset has been delivered.
    for (int i = 0; i < 10 && f.Count("a/common.vantrok") == -99; ++i) {
        f.Frames(1); // until the bundle is open and the routine waits on the asset
    }
    // Guards the premise of the test: had the queue already finished, the next request would start
    // a new routine instead of joining the waiting one.
    ASSERT_TRUE(f.manager->IsLoading("a/common.vantrok"));
    f.Load("a/common", {"Card"}, &seen);
    f.Frames(6);
    EXPECT_EQ(seen, (Names{"CardA", "CardA"}));
    EXPECT_EQ(f.Count("a/common.vantrok"), 2);
}

TEST(ResourceManager, ProtectionListAndUitexture) {
    struct Case {
        std::string list;
        std::string bundle;
        bool isProtected;
    };
    // The list is searched for the resolved name. "myui.vantrokz" contains "ui.vantrok" and
    // protects it; "ui" does not contain it, so the bundle closes. The uitexture bundle is kept
    // even with an empty list.
    const Case cases[] = {
        {"", "ui", false},
        {"x,ui.vantrok,y", "ui", true},
        {"myui.vantrokz", "ui", true}, // a substring of the list is enough
        {"ui", "ui", false},
        {"", "uitexture/icons", true},
    };
    // Each case gets its own fixture, because the list, the counts and the open bundles would
    // carry over from one case to the next.
    for (const auto& c : cases) {
        Fixture f;
        f.Initialize();
        Names seen;
        // The uitexture bundle has no Panel, so that request delivers null. It still counts, which
        // is why the count below is 1 in every case.
        f.Load(c.bundle, {"Panel"}, &seen);
        f.Frames(8);
        std::string name = f.manager->GetRealAssetPath(c.bundle);
        ASSERT_EQ(f.Count(name), 1) << c.list;
        f.manager->setShouldNotUnloadBundle(c.list);
        f.manager->UnloadAssetBundle(c.bundle);
        EXPECT_EQ(f.IsOpen(name), c.isProtected) << c.list << " " << c.bundle;
        if (c.isProtected) {
            // A protected release leaves the count as it was, rather than lowering it and merely
            // keeping the bundle open.
            EXPECT_EQ(f.Count(name), 1) << c.list;
        }
        if (c.bundle == "ui") {
            EXPECT_FALSE(f.IsOpen("shared.vantrok")) << "dependencies are released regardless";
        }
    }
}

TEST(ResourceManager, ReleaseWhileAQueueRunsKeepsTheBundleOpen) {
    Fixture f;
    f.Initialize();
    Names seen;
    f.Load("b/common", {"Card"}, &seen);
    f.Frames(8);
    ASSERT_EQ(f.Count("b/common.vantrok"), 1);
    f.Load("b/common", {"Card"}, &seen); // queued; served on a later frame
    // The count drops from 1 to 0, which would normally close the bundle, but the pending queue
    // prevents that and an error is logged instead. Closing it here would take the bundle away
    // from the request still waiting. Serving that request brings the count back to 1, and the
    // next release closes the bundle.
    f.manager->UnloadAssetBundle("b/common");
    EXPECT_EQ(f.Errors(), (Names{"b/common.vantrokis Async Loading,  can't be unload!"}));
    EXPECT_EQ(f.Count("b/common.vantrok"), 0);
    f.Frames(4);
    EXPECT_EQ(f.Count("b/common.vantrok"), 1);
    f.manager->UnloadAssetBundle("b/common");
    EXPECT_FALSE(f.IsOpen("b/common.vantrok"));
}

TEST(ResourceManager, ABundleThatCannotOpenDropsItsQueue) {
    Fixture f;
    f.Initialize();
    std::string path = f.Data("hud.vantrok");
    auto bytes = *engine::ReadFileBytes(path);
    // Half a file still exists but can't be opened as a bundle, which is a different failure from
    // the missing file tested further down.
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(engine::WriteFileAtomic(path, bytes).ok());
    Names seen;
    f.Load("hud", {"Hud"}, &seen);
    f.Frames(8);
    // A request whose bundle fails to open is dropped without a callback. The queue must go with
    // it, or IsLoading would stay true and later requests would join a queue that nothing serves.
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(f.manager->IsLoading("hud.vantrok"));
    EXPECT_FALSE(f.IsOpen("hud.vantrok"));
    EXPECT_TRUE(f.IsOpen("skin.hd.vantrok")); // its dependency opened first
    ASSERT_EQ(f.Errors().size(), 1u);
    EXPECT_NE(f.Errors()[0].find("hud.vantrok': "), std::string::npos) << f.Errors()[0];

    // A bundle the manifest names but the data directory lacks fails that load alone.
    ASSERT_TRUE(engine::RemoveAll(f.Data("b/common.vantrok")).ok());
    // Both requests are pending at the same time, which shows that the failure of one bundle does
    // not hold up or drop the queue of another.
    f.Load("b/common", {"Card"}, &seen);
    f.Load("a/common", {"Card"}, &seen);
    f.Frames(8);
    EXPECT_EQ(seen, (Names{"CardA"}));
    EXPECT_FALSE(f.manager->IsLoading("b/common.vantrok"));
    EXPECT_FALSE(f.IsOpen("b/common.vantrok"));
    ASSERT_EQ(f.Errors().size(), 2u);
    EXPECT_NE(f.Errors()[1].find("b/common.vantrok': "), std::string::npos) << f.Errors()[1];
}

TEST(ResourceManager, ARoutineStoppedMidLoadLeavesNothingBehind) {
    // Leaving the active hierarchy ends the manager's routines: one while its bundle opens,
    // one while a dependency opens, one while an asset loads.
    for (int framesBeforeStop : {0, 1, 3}) {
        Fixture f;
        f.Initialize();
        Names seen;
        f.Load("ui", {"Panel"}, &seen);
        f.Frames(framesBeforeStop);
        ASSERT_TRUE(f.manager->IsLoading("ui.vantrok")) << framesBeforeStop;
        // Deactivating ends the routines, and activating again does not resume them.
        f.manager->gameObject()->SetActive(false);
        f.manager->gameObject()->SetActive(true);
        // The queue has to be cleared when its routine is stopped. Otherwise the requests below
        // would be appended to a queue with no routine behind it and would never be answered.
        EXPECT_FALSE(f.manager->IsLoading("ui.vantrok")) << framesBeforeStop;

        // Later requests for the bundle and for its dependency are served.
        Names dependency;
        f.Load("ui", {"Badge"}, &seen);
        f.Load("shared", {"Hero"}, &dependency); // a sprite: no template of that name
        f.Frames(10);
        // Only Badge arrives: the Panel request made before the stop is gone for good and is not
        // replayed with the new one.
        EXPECT_EQ(seen, (Names{"Badge"})) << framesBeforeStop;
        EXPECT_EQ(dependency, (Names{"null"})) << framesBeforeStop;
        EXPECT_FALSE(f.manager->IsLoading("ui.vantrok"));
        EXPECT_FALSE(f.manager->IsLoading("shared.vantrok"));
    }

    // A manager that cannot start its routine keeps no queue either.
    Fixture f;
    f.Initialize();
    f.manager->gameObject()->SetActive(false);
    Names seen;
    // With the object inactive no routine can run, so this request is dropped at once. The single
    // Badge at the end comes from the second request, made after activation.
    f.Load("ui", {"Badge"}, &seen);
    EXPECT_FALSE(f.manager->IsLoading("ui.vantrok"));
    f.manager->gameObject()->SetActive(true);
    f.Load("ui", {"Badge"}, &seen);
    f.Frames(10);
    EXPECT_EQ(seen, (Names{"Badge"}));
}

TEST(ResourceManager, ABundleClosedThroughItsHandleOpensAgain) {
    // Scripts hold the bundle handles of the immediate path and may close one themselves.
    Fixture f;
    f.Initialize();
    Names seen;
    f.Load("ui", {"Panel"}, &seen);
    f.Frames(8);
    ASSERT_EQ(seen, (Names{"Panel"}));
    // Unload on the handle goes past the manager, so the manager's own tables are not told that
    // the bundle has closed. The next load has to notice this and open it again.
    f.manager->LoadAssetBundle("ui")->Unload(true);
    f.manager->LoadAssetBundle("shared")->Unload(true);

    f.Load("ui", {"Panel"}, &seen);
    f.Frames(8);
    EXPECT_EQ(seen, (Names{"Panel", "Panel"}));
    ASSERT_TRUE(f.IsOpen("ui.vantrok"));
    // The count starts afresh at 1. Had the entry from before the close been carried on, the
    // second request would have made it 2.
    EXPECT_EQ(f.Count("ui.vantrok"), 1);
    auto* panel = static_cast<GameObject*>(f.assets.FindBundle("ui.vantrok")->LoadAsset("Panel"));
    ASSERT_TRUE(panel->GetComponent<Holder>()->target); // its dependency opened again
    EXPECT_TRUE(f.Errors().empty()) << f.Errors().front();
}

// Uses its own content and no engine or manager, since loading from the bundle and from the
// resources folder is done directly here, without stepping frames.
TEST(ResourceManager, ReferenceCyclesFailTheLoadInsteadOfRecursing) {
    TempDir dir;
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped{log};
    // Self refers to itself, and A and B refer to each other. C refers to D, which refers to
    // nothing, and serves as the case that must still load.
    dir.Write("content/Bundles/loop/Self.prefab.json", Template("Self", "loop/Self.prefab.json"));
    dir.Write("content/Bundles/loop/A.prefab.json", Template("A", "loop/B.prefab.json"));
    dir.Write("content/Bundles/loop/B.prefab.json", Template("B", "loop/A.prefab.json"));
    dir.Write("content/Bundles/loop/C.prefab.json", Template("C", "loop/D.prefab.json"));
    dir.Write("content/Bundles/loop/D.prefab.json", Template("D"));
    dir.Write("content/Resources/loop/R.prefab.json", Template("R", "loop/R"));
    // S is not part of a cycle itself. It fails because its target R refers to itself and can't be
    // loaded.
    dir.Write("content/Resources/loop/S.prefab.json", Template("S", "loop/R"));
    auto tree = tools::BuildContentTree(dir / "content", tools::PackConfig{});
    ASSERT_TRUE(tree) << tree.error();
    dir.Write("loop.vantrok", std::string(tree->files.at("loop.vantrok").begin(),
                                          tree->files.at("loop.vantrok").end()));
    engine::AssetSystem assets{
        {.cacheDir = dir / "cache", .resourcesRoot = dir / "content/Resources"}};
    engine::AssetBundle* bundle = engine::AssetBundle::LoadFromFile(dir / "loop.vantrok");
    ASSERT_NE(bundle, nullptr);

    // The load fails whichever member of a cycle it starts from, and the caller gets null rather
    // than an object with an empty reference.
    for (const char* name : {"Self", "A", "B"}) {
        EXPECT_EQ(bundle->LoadAsset(name), nullptr) << name;
    }
    EXPECT_EQ(engine::Resources::Load("loop/R"), nullptr);
    EXPECT_EQ(engine::Resources::Load("loop/S"), nullptr);
    // One line per asset that failed; each cycle is named where it closes.
    EXPECT_TRUE(log->ContainsSubstring(
        "Failed to load 'Self' from bundle 'loop.vantrok': Failed to load scene file "
        "'loop.vantrok/Self': object 'Self': field 'Holder.target': asset 'loop.vantrok/Self': "
        "refers back to an asset that is being loaded (a reference cycle)"));
    // Starting from A, the loader goes on to B and from there back to A, which is still being
    // loaded. The message therefore names A, the asset at which the cycle closes.
    EXPECT_TRUE(log->ContainsSubstring(
        "asset 'loop.vantrok/A': refers back to an asset that is being loaded"));
    EXPECT_TRUE(
        log->ContainsSubstring("asset 'loop/R': refers back to an asset that is being loaded"));

    // A reference without a cycle still loads.
    Object* c = bundle->LoadAsset("C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<GameObject*>(c)->GetComponent<Holder>()->target->GetName(), "D");
}

TEST(ResourceManager, UnloadingUnusedAssetsKeepsTheManifest) {
    // Scripts free unused assets often (Util.ClearMemory); nothing in a scene refers to the
    // manifest, yet both paths need it for every bundle with dependencies.
    Fixture f;
    f.Initialize();
    Names seen;
    f.Load("a/common", {"Card"}, &seen);
    f.Frames(8);
    ASSERT_EQ(seen, (Names{"CardA"}));
    EXPECT_GE(engine::Resources::UnloadUnusedAssets(), 1); // the unused template goes
    ASSERT_NE(f.manager->Manifest(), nullptr);

    f.Load("ui", {"Panel"}, &seen);
    f.Frames(8);
    EXPECT_EQ(seen, (Names{"CardA", "Panel"}));
    EXPECT_TRUE(f.IsOpen("shared.vantrok"));
    // The same check for the immediate path: hud needs the manifest to find skin.hd, and target is
    // set only if that dependency was opened.
    Object* hud = f.manager->LoadPrefabSync("hud", "Hud");
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(static_cast<GameObject*>(hud)->GetComponent<Holder>()->target);
    EXPECT_TRUE(f.Errors().empty()) << f.Errors().front();
}

TEST(ResourceManager, ImmediatePath) {
    Fixture f;
    // Before Initialize: the bundle opens without its dependencies, and says so.
    EXPECT_NE(f.manager->LoadAssetBundle("b/common"), nullptr);
    EXPECT_EQ(f.Errors(), (Names{"Please initialize AssetBundleManifest by calling "
                                 "AssetBundleManager.Initialize()"}));
    f.Initialize();

    engine::AssetBundle* ui = f.manager->LoadAssetBundle("ui");
    ASSERT_NE(ui, nullptr);
    // A bundle that is already open is handed out again under either spelling, as the same handle.
    EXPECT_EQ(f.manager->LoadAssetBundle("ui.vantrok"), ui);
    EXPECT_TRUE(f.IsOpen("shared.vantrok"));
    // The immediate path opens bundles without adding references, so both stay at 0, unlike queued
    // loads, which count each request.
    EXPECT_EQ(f.Count("ui.vantrok"), 0);
    EXPECT_EQ(f.Count("shared.vantrok"), 0);
    Object* badge = f.manager->LoadPrefabSync("ui", "Badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->GetName(), "Badge");
    // A missing asset in a known bundle gives null, while a bundle name that can't be resolved
    // throws.
    EXPECT_EQ(f.manager->LoadPrefabSync("ui", "Nothing"), nullptr);
    EXPECT_THROW(f.manager->LoadPrefabSync("nowhere", "X"), std::runtime_error);

    // Variants: with "sd" preferred, the hd dependency is remapped.
    EXPECT_EQ(f.manager->RemapVariantName("skin.hd.vantrok"), "skin.hd.vantrok");
    // The list is in order of preference. skin exists as hd and sd, and sd comes first, so a
    // request for skin.hd becomes skin.sd. A bundle without variants keeps its name.
    f.manager->Variants() = {"sd", "hd"};
    EXPECT_EQ(f.manager->RemapVariantName("skin.hd.vantrok"), "skin.sd.vantrok");
    EXPECT_EQ(f.manager->RemapVariantName("ui.vantrok"), "ui.vantrok");
    // The packed dependency of hud is skin.hd, so finding skin.sd open shows that remapping is
    // applied to dependencies as well.
    f.manager->LoadAssetBundle("hud");
    EXPECT_TRUE(f.IsOpen("skin.sd.vantrok"));
    EXPECT_FALSE(f.IsOpen("skin.hd.vantrok"));

    // Taken literally.
    EXPECT_FALSE(f.manager->checkBundleFileExist("ui"));
    EXPECT_TRUE(f.manager->checkBundleFileExist("ui.vantrok"));

    // The built-in resources folder.
    Object* text = f.manager->LoadPrefabSyncByResource("config", "us");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<engine::TextAsset*>(text)->text(), "ui_ok=OK");
    EXPECT_EQ(f.manager->LoadPrefabSyncByResource("config", "none"), nullptr);
}

TEST(ResourceManager, InitializeWithoutAManifestStillCallsBack) {
    Fixture f;
    ASSERT_TRUE(engine::RemoveAll(f.Data("StreamingAssets")).ok());
    bool ready = false;
    f.manager->Initialize("StreamingAssets", [&] { ready = true; });
    // No frame is stepped here: without a manifest bundle to load, the callback runs inside
    // Initialize itself, so callers waiting for it are not left hanging.
    EXPECT_TRUE(ready);
    EXPECT_EQ(f.manager->Manifest(), nullptr);
}

TEST(ResourceManager, TotalMemoryFromMeminfo) {
    TempDir dir;
    // The kilobyte figure is divided by 1000 as an integer: 7865432 gives 7865 and 999 gives 0. An
    // empty expectation means the engine's own memory figure is used, as when MemTotal is not on
    // the first line or its value does not fit, 99999999999 being above 4294967295.
    const std::pair<std::string, std::string> cases[] = {
        {"MemTotal:        7865432 kB\nMemFree: 1 kB\n", "7865"},
        {"MemTotal:  999 kB\n", "0"},
        {"MemFree:  123456 kB\nMemTotal: 7865432 kB\n", ""}, // only the first line is read
        {"MemTotal:  99999999999 kB\n", ""},                 // beyond 32 bits
    };
    const std::string fallback = std::to_string(engine::Application::systemMemorySize());
    for (const auto& [text, expected] : cases) {
        dir.Write("meminfo", text);
        EXPECT_EQ(ResourceManager::GetTotalMemoryFrom(dir / "meminfo"),
                  expected.empty() ? fallback : expected)
            << text;
    }
    EXPECT_EQ(ResourceManager::GetTotalMemoryFrom(dir / "missing"), fallback);
    // The real value depends on the machine, so only its presence is checked.
    EXPECT_FALSE(ResourceManager::GetTotalMemory().empty());
}

TEST(ResourceManager, ScriptFunctionsGetTheFirstAssetAndErrorsEndTheQueue) {
    Fixture f;
    f.Initialize();
    script::Bindings bindings;
    // Binds just enough for the script to read a name. GameObject has to declare Object as its
    // base, or first.name would not be found on a loaded template.
    bindings.Class<engine::Object>("Object").Property(
        "name", [](engine::Object& o) { return o.GetName(); });
    bindings.Class<GameObject>("GameObject").Base<engine::Object>();
    host::BindResourceManager(bindings);
    script::LuaState lua(bindings);
    lua.SetGlobal("manager", f.manager);
    lua.DoString(R"(
        got = {}
        manager:LoadPrefab("ui", {"Badge", "Panel"}, function(first, second)
            got[#got + 1] = first.name
            got[#got + 1] = tostring(second)
        end)
        manager:LoadPrefab("ui", {"Nope"}, function(first) got[#got + 1] = tostring(first) end)
        manager:LoadPrefab("a/common", {"Card"}, function() error("boom") end)
    )");
    f.Frames(10);
    auto got = lua.DoString("return table.concat(got, ',')");
    // The first request loads Badge and Panel but passes only Badge to the function, so second is
    // nil. The third entry is the nil for the asset that doesn't exist.
    EXPECT_EQ(got.at(0).AsString(), "Badge,nil,nil");
    EXPECT_EQ(f.Count("ui.vantrok"), 2);

    // The failing callback is logged; its queue is gone and the bundle serves later requests.
    EXPECT_FALSE(f.manager->IsLoading("a/common.vantrok"));
    ASSERT_EQ(f.Errors().size(), 1u);
    EXPECT_NE(f.Errors()[0].find("Failed to deliver assets of 'a/common.vantrok': "),
              std::string::npos);
    EXPECT_NE(f.Errors()[0].find("boom"), std::string::npos);
    Names seen;
    f.Load("a/common", {"Card"}, &seen);
    f.Frames(4);
    EXPECT_EQ(seen, (Names{"CardA"}));
    // The request whose callback raised an error had already been counted, so this later one makes
    // 2.
    EXPECT_EQ(f.Count("a/common.vantrok"), 2);

    // Script errors from the manager reach the script.
    auto message = lua.DoString(R"(
        local ok, err = pcall(function() manager:LoadPrefab("missing", {"X"}, print) end)
        return tostring(err)
    )");
    EXPECT_NE(message.at(0).AsString().find("GetRealAssetPath Error:>>missing.vantrok"),
              std::string::npos);
}

TEST(ResourceManager, ACallbackMayDestroyTheManagerAtOnce) {
    Fixture f;
    f.Initialize();
    script::Bindings bindings;
    // The full engine bindings are needed here because the script calls Object.DestroyImmediate.
    script::BindEngine(bindings);
    host::BindResourceManager(bindings);
    script::LuaState lua(bindings);
    lua.SetGlobal("manager", f.manager);
    lua.SetGlobal("owner", f.manager->gameObject());
    lua.DoString(R"(
        got = {}
        manager:LoadPrefab("ui", {"Badge"}, function(badge)
            got[#got + 1] = badge.name
            Object.DestroyImmediate(owner)
        end)
        manager:LoadPrefab("ui", {"Panel"}, function(panel) got[#got + 1] = panel.name end)
    )");
    // Both requests wait in one queue, and the first callback destroys the manager that is working
    // through it. The routine must not touch the manager after that callback returns. From here on
    // f.manager dangles, so the checks use only the script state and the log.
    f.Frames(10);
    // The second request goes with the manager, unserved.
    EXPECT_EQ(lua.DoString("return table.concat(got, ',')").at(0).AsString(), "Badge");
    EXPECT_TRUE(f.Errors().empty()) << f.Errors().front();
}

TEST(ResourceManager, ScriptsReachEveryMemberByItsName) {
    Fixture f;
    script::Bindings bindings;
    script::BindEngineCore(bindings);
    script::BindEngineAssets(bindings);
    host::BindResourceManager(bindings);
    script::LuaState lua(bindings);
    lua.SetGlobal("manager", f.manager);
    lua.DoString(R"(
        r = {}
        manager:Initialize("StreamingAssets", function() r.ready = true end)
    )");
    // The ready flag lives in the script, so it is polled through Lua after each frame, again with
    // a limit of 20.
    for (int i = 0; i < 20 && !lua.DoString("return r.ready == true").at(0).AsBoolean(); ++i) {
        f.Frames(1);
    }
    lua.DoString(R"(
        r.memory = ResourceManager.GetTotalMemory()
        r.exists = tostring(manager:checkBundleFileExist("ui")) .. "," ..
                   tostring(manager:checkBundleFileExist("ui.vantrok"))
        r.bundle = manager:LoadAssetBundle("b/common").name
        r.sync = manager:LoadPrefabSync("ui", "Badge").name
        manager:LoadPrefabAsync("a/common", "Card", function(card) r.async = card.name end)
        r.resource = manager:LoadPrefabSyncByResource("config", "us").text
        manager:unloadResourcesAssets()
        manager:setShouldNotUnloadBundle("x,hud.vantrok")
        manager:LoadPrefab("hud", "Hud", function(hud) r.queued = hud.name end)
    )");
    f.Frames(8);
    auto got = lua.DoString(R"(
        return table.concat({tostring(r.ready), r.exists, r.bundle, r.sync, r.async, r.resource,
                             r.queued}, " ")
    )");
    // The values follow the order of the table above. The pair "false,true" shows that the file
    // check takes the name as given, without adding the suffix.
    EXPECT_EQ(got.at(0).AsString(), "true false,true b/common.vantrok Badge CardA ui_ok=OK Hud");
    EXPECT_EQ(lua.DoString("return r.memory").at(0).AsString(), ResourceManager::GetTotalMemory());

    // isThorough may be left out; the protection list set by the script holds.
    lua.DoString(R"(manager:UnloadAssetBundle("hud"))");
    // The script put hud.vantrok on the protection list, so the release leaves the count from the
    // queued load at 1. Clearing the list lets the next release close the bundle.
    EXPECT_EQ(f.Count("hud.vantrok"), 1);
    lua.DoString(R"(
        manager:setShouldNotUnloadBundle("")
        manager:UnloadAssetBundle("hud", true)
    )");
    EXPECT_FALSE(f.IsOpen("hud.vantrok"));
    EXPECT_TRUE(f.Errors().empty()) << f.Errors().front();
}

} // namespace
} // namespace vantrok::test
