/*
 * Checks that SceneObjectFactory makes root objects out of prefab resources, and that an object
 * with the DontDestoryObject component outlives a scene load. The fixture writes small prefabs and
 * a PNG into a temporary resources folder and runs a stepped engine over it. Tests create objects
 * by resource path without extension and inspect the engine's scenes.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "host/resources/scene_object_factory.h"
#include "tests/common/engine_fixture.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

using engine::GameObject;

struct FactoryFixture {
    // dir has to stay ahead of assets, whose initializer builds its paths from it; members are
    // constructed in this order.
    TempDir dir;
    SteppedEngine stepped;
    engine::AssetSystem assets{{.cacheDir = dir / "cache", .resourcesRoot = dir / "Resources"}};

    FactoryFixture() {
        dir.Write(
            "Resources/ui/Card.prefab.json",
            R"({"objects": [{"id": 1, "name": "Card", "children": [{"id": 2, "name": "Face"}]}]})");
        dir.Write("Resources/ui/Keeper.prefab.json",
                  R"({"objects": [{"id": 1, "name": "Keeper",
                      "components": [{"type": "DontDestoryObject", "id": 2}]}]})");
        // Gives "ui/icon" a real image, so that the null result for it comes from the resource's
        // type and not from a missing file.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_RGBA32);
        IMG_SavePNG(surface, (dir / "Resources/ui/icon.png").c_str());
        SDL_FreeSurface(surface);
        stepped.engine.Scenes().RegisterBuiltIn("Other",
                                                [](auto&) { return engine::Status::Success(); });
    }
    // Sums over all loaded scenes, so an object left behind by a failed create is found in
    // whichever of them it landed.
    size_t RootCount() {
        size_t count = 0;
        for (auto* scene : stepped.engine.Scenes().LoadedScenes()) {
            count += scene->GetRootGameObjects().size();
        }
        return count;
    }
};

TEST(SceneObjectFactory, CreatesIndependentCopiesOfTemplatesOnly) {
    FactoryFixture f;
    EXPECT_EQ(host::SceneObjectFactory::create("ui/Nothing"), nullptr);
    EXPECT_EQ(host::SceneObjectFactory::create("ui/icon"), nullptr); // a texture
    EXPECT_EQ(f.RootCount(), 0u);

    GameObject* first = host::SceneObjectFactory::create("ui/Card");
    GameObject* second = host::SceneObjectFactory::create("ui/Card");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetName(), "Card(Clone)");
    EXPECT_EQ(first->parentObject(), nullptr);
    EXPECT_EQ(first->scene(), f.stepped.engine.Scenes().GetActiveScene());
    EXPECT_EQ(f.RootCount(), 2u);
    // Renames a child, not the root, to show that the copies share no objects below the top
    // either.
    first->children().front()->SetName("Changed");
    EXPECT_EQ(second->children().front()->GetName(), "Face");
}

TEST(DontDestoryObject, KeepsItsObjectAcrossSceneLoads) {
    FactoryFixture f;
    engine::Ref<GameObject> keeper(host::SceneObjectFactory::create("ui/Keeper"));
    engine::Ref<GameObject> plain(host::SceneObjectFactory::create("ui/Card"));
    ASSERT_TRUE(keeper && plain);
    ASSERT_TRUE(f.stepped.engine.Scenes().LoadScene("Other").ok());
    // The load is given one frame before the references are checked. The plain card serves as the
    // control: its reference turns false while the keeper's stays set.
    f.stepped.Frames(1);
    EXPECT_TRUE(keeper);
    EXPECT_FALSE(plain);
    EXPECT_EQ(keeper->scene(), &f.stepped.engine.Scenes().KeptScene());
}

} // namespace
} // namespace vantrok::test
