// Renderers' materials (shared, per-object copies, property blocks), skinning on the CPU, sprite
// placement, and the memory clean-up that frees what nothing uses any more.

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/core/memory.h"
#include "engine/render/render_target.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using engine::Material;
using engine::MeshRenderer;

// The assets member is built before the constructor's body runs, though it is declared further
// down, so the body can already store the material in it.
struct World : SteppedEngine {
    World() {
        auto made = std::make_unique<Material>("Unlit/Texture");
        made->SetName("stone");
        made->SetColor({1, 0, 0, 1});
        // Ownership passes to the asset system, and stone is a plain pointer, good only as long as
        // the system keeps the material. It is held as an Object, so users cast it back to
        // Material.
        stone = assets.Keep(std::move(made));
    }
    MeshRenderer* Renderer(const char* name) {
        auto* renderer = GameObject::Create(name)->AddComponent<MeshRenderer>();
        renderer->SetSharedMaterial(Cast<Material>(stone));
        return renderer;
    }
    engine::AssetSystem assets;
    engine::Object* stone;
};

TEST(Renderer, PerObjectMaterialsAreCopiedOnceAndReachOneRenderer) {
    World w;
    auto* shared = engine::Cast<Material>(w.stone);
    MeshRenderer* a = w.Renderer("A");
    MeshRenderer* b = w.Renderer("B");
    // Taken before the first call of material(), as the base against which the one added copy is
    // counted.
    const size_t loaded = w.assets.LoadedAssetCount();

    // This first call makes the copy and puts it in the renderer's slot, so sharedMaterial()
    // returns the copy from here on as well.
    Material* own = a->material();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->GetName(), "stone (Instance)");
    EXPECT_EQ(own->color(), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(a->material(), own) << "copied once";
    EXPECT_EQ(a->sharedMaterial(), own) << "the copy takes the slot";
    EXPECT_TRUE(a->OwnsMaterial(own));
    EXPECT_EQ(w.assets.LoadedAssetCount(), loaded + 1);

    own->SetColor({0, 1, 0, 1});
    // The new colour went to the copy alone: the shared material is still red, and B still points
    // to it.
    EXPECT_EQ(shared->color(), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(b->sharedMaterial(), shared);

    // A material given as the renderer's own is not copied again.
    b->SetMaterial(shared);
    EXPECT_EQ(b->material(), shared);

    // Once the renderer is gone, nothing uses its copy: the clean-up frees it.
    engine::Ref<Material> kept(own);
    engine::Object::Destroy(a->gameObject());
    w.Frames(1);
    engine::MemoryCleanup cleanup = engine::CleanUpMemory();
    // Exactly one: the copy A left behind. The stone material has lost A as a user but is still in
    // B's slot. The plain pointer own must not be used after this.
    EXPECT_EQ(cleanup.assetsFreed, 1);
    EXPECT_FALSE(kept);
    EXPECT_EQ(b->sharedMaterial(), shared) << "a material in use stays";
}

TEST(Renderer, PropertyBlocksAreCopiedAndMeshFiltersCopyTheirMeshOnce) {
    World w;
    MeshRenderer* r = w.Renderer("R");
    EXPECT_FALSE(r->HasPropertyBlock());
    engine::MaterialPropertyBlock block;
    block.SetFloat("_GrayPhase", 1);
    block.SetColor("_Black", {0.2f, 0.1f, 0, 1});
    r->SetPropertyBlock(block);
    block.SetFloat("_GrayPhase", 0); // the renderer kept its own copy
    engine::MaterialPropertyBlock read;
    r->GetPropertyBlock(read);
    EXPECT_FLOAT_EQ(read.GetFloat("_GrayPhase"), 1);
    EXPECT_EQ(read.GetColor("_Black"), glm::vec4(0.2f, 0.1f, 0, 1));
    // The name is set, but with a colour; asking for another type under it gives null and does not
    // reinterpret the value.
    EXPECT_EQ(read.GetTexture("_Black"), nullptr) << "a colour is no texture";
    // Setting an empty block counts as having none, so this is the way to remove one.
    r->SetPropertyBlock({});
    EXPECT_FALSE(r->HasPropertyBlock());

    auto* filter = r->gameObject()->AddComponent<engine::MeshFilter>();
    engine::Mesh* shared = engine::Mesh::Create("rock");
    shared->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    filter->sharedMesh = shared;
    // The first call copies sharedMesh for this filter, and later calls return the same copy.
    engine::Mesh* own = filter->mesh();
    EXPECT_NE(own, shared);
    EXPECT_EQ(filter->mesh(), own);
    EXPECT_EQ(own->vertexCount(), 3);
    // The renderer takes its bounds from the filter on the same object. The three points span (0,
    // 0, 0) to (1, 1, 0), and the object stands at the origin.
    EXPECT_EQ(r->bounds().max(), glm::vec3(1, 1, 0));
}

TEST(SkinnedMeshRenderer, VerticesFollowTheirBonesByWeight) {
    World w;
    // A bar along x from 0 to 2: the left end on the root bone, the right end on the tip bone,
    // the middle on both.
    auto mesh = std::make_unique<engine::Mesh>();
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    mesh->SetBoneWeights({{.boneIndex0 = 0, .weight0 = 1},
                          {.boneIndex0 = 0, .boneIndex1 = 1, .weight0 = 0.5f, .weight1 = 0.5f},
                          {.boneIndex0 = 1, .weight0 = 1}});
    // The tip bone sits at x = 1; its bind pose takes mesh space into its space.
    mesh->SetBindposes({glm::mat4(1), glm::translate(glm::mat4(1), glm::vec3(-1, 0, 0))});
    GameObject* body = GameObject::Create("Body");
    GameObject* root = GameObject::Create("Root");
    GameObject* tip = GameObject::Create("Tip");
    root->SetParent(body, false);
    tip->SetParent(root, false);
    tip->transform()->SetLocalPosition({1, 0, 0});
    auto* skin = body->AddComponent<engine::SkinnedMeshRenderer>();
    // The renderer gets a plain pointer; the mesh remains owned by this test.
    skin->sharedMesh = mesh.get();
    skin->bones = {root->transform(), tip->transform()};

    auto near = [](glm::vec3 a, glm::vec3 b) { return glm::distance(a, b) < 1e-5f; };
    std::vector<glm::vec3> rest = skin->SkinnedVertices();
    // At rest the bind pose cancels the bone's position: (2, 0, 0) becomes (1, 0, 0) in the tip's
    // space, and the tip at x = 1 takes it back to (2, 0, 0).
    EXPECT_TRUE(near(rest[2], {2, 0, 0}));

    // The tip bends up by 90 degrees: its end swings to (1, 1), the middle goes halfway.
    tip->transform()->SetLocalEulerAngles({0, 0, 90});
    std::vector<glm::vec3> bent = skin->SkinnedVertices();
    EXPECT_TRUE(near(bent[0], {0, 0, 0}));
    // The middle vertex lies on the tip's pivot. The root and the turned tip both place it at (1,
    // 0, 0), so their blend leaves it there.
    EXPECT_TRUE(near(bent[1], {1, 0, 0}));
    // In the tip's space the end is (1, 0, 0); turned by 90 degrees it is (0, 1, 0), and the tip's
    // position adds 1 to x.
    EXPECT_TRUE(near(bent[2], {1, 1, 0})) << bent[2].x << ", " << bent[2].y;

    // A missing bone leaves its vertices with the renderer.
    body->transform()->SetLocalPosition({0, 5, 0});
    // Only bone 0 is left, while the weights still name bone 1. Vertex 2 hangs on that bone alone
    // and so moves with the body. Vertex 1 keeps half its weight, which is scaled up to 1;
    // unscaled it would land at (0.5, 2.5, 0).
    skin->bones = {root->transform()};
    std::vector<glm::vec3> partial = skin->SkinnedVertices();
    EXPECT_TRUE(near(partial[2], {2, 5, 0}));
    EXPECT_TRUE(near(partial[1], {1, 5, 0})) << "the weight left gives the whole";

    engine::Mesh baked;
    skin->BakeMesh(baked);
    // SkinnedVertices gives world positions, with the body's 5 in y; baking takes that out again.
    // The baked mesh carries no bone weights, since its vertices are already posed.
    EXPECT_TRUE(near(baked.vertices()[2], {2, 0, 0})) << "baked in the renderer's space";
    EXPECT_TRUE(baked.boneWeights().empty());
}

TEST(SpriteRenderer, TheQuadIsPlacedByThePivotAndSizedByPixelsPerUnit) {
    World w;
    std::vector<uint32_t> pixels(200 * 100, 0xffffffff);
    auto texture =
        std::make_unique<engine::Texture2D>(engine::Texture::FromPixels(200, 100, pixels.data()));
    auto sprite = engine::Sprite::FromTexture(texture->texture());
    sprite->pivot = {0, 0.5f};
    // The asset refers to the texture by a plain pointer. Locals are destroyed in reverse order,
    // so the texture outlives it.
    auto asset = std::make_unique<engine::SpriteAsset>(texture.get(), sprite);
    auto* renderer = GameObject::Create("Coin")->AddComponent<engine::SpriteRenderer>();
    renderer->sprite = asset.get();
    renderer->transform()->SetLocalPosition({10, 0, 0});
    EXPECT_EQ(renderer->size(), glm::vec2(2, 1));
    // 200 x 100 pixels make 2 x 1 units, at 100 pixels a unit. The pivot (0, 0.5) is the middle of
    // the left edge, so the quad goes from x = 10 to 12 and from y = -0.5 to 0.5.
    EXPECT_EQ(renderer->bounds().min(), glm::vec3(10, -0.5f, 0));
    EXPECT_EQ(renderer->bounds().max(), glm::vec3(12, 0.5f, 0));
}

TEST(GarbageCollector, CollectRunsEveryCollectorAndSaysWhatTheyReleased) {
    int calls = 0;
    auto first = engine::GarbageCollector::Add([&] {
        ++calls;
        return size_t(2);
    });
    // A collector may remove itself while collecting.
    engine::GarbageCollector::CollectorId second = 0;
    // The lambda holds second by reference because its id is known only once Add returns. By the
    // time a collection runs it, the variable has its value.
    second = engine::GarbageCollector::Add([&] {
        engine::GarbageCollector::Remove(second);
        return size_t(3);
    });
    const int64_t before = engine::GarbageCollector::CollectionCount();
    // Lower bounds, because collectors registered elsewhere may add to the sum. The first run
    // gives at least 2 + 3; the second collector has then removed itself, which leaves at least 2.
    EXPECT_GE(engine::GarbageCollector::Collect(), 5u);
    EXPECT_GE(engine::GarbageCollector::Collect(), 2u);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(engine::GarbageCollector::CollectionCount(), before + 2);
    // The collector refers to the local calls, so it has to be removed before the test returns.
    engine::GarbageCollector::Remove(first);
    engine::GarbageCollector::Collect();
    EXPECT_EQ(calls, 2);
}

TEST(GarbageCollector, DropsTheCopiesOfTexturesTheLastFrameDidNotDraw) {
    engine::RenderTarget target(16, 16);
    uint32_t pixel = 0xff0000ff;
    auto drawn = engine::Texture::FromPixels(1, 1, &pixel);
    auto idle = engine::Texture::FromPixels(1, 1, &pixel);
    target.Clear(engine::Color::Black());
    target.DrawQuad(drawn.get(), {0, 0, 4, 4}, engine::Color::White());
    target.DrawQuad(idle.get(), {4, 4, 4, 4}, engine::Color::White());
    // Clearing starts the next frame, in which only the first texture is drawn; the other stays
    // alive but idle.
    target.Clear(engine::Color::Black());
    target.DrawQuad(drawn.get(), {0, 0, 4, 4}, engine::Color::White());
    EXPECT_EQ(target.CachedTextureCount(), 2u) << "frames keep what is still alive";
    EXPECT_GE(engine::GarbageCollector::Collect(), 1u);
    EXPECT_EQ(target.CachedTextureCount(), 1u);
    // The second Clear wiped the quad drawn here before, so red at (5, 5) can come only from this
    // draw, after the copy was dropped.
    target.DrawQuad(idle.get(), {4, 4, 4, 4}, engine::Color::White());
    EXPECT_TRUE(target.ReadPixel(5, 5).r > 0.9f) << "a dropped copy is made again when needed";
}

} // namespace
} // namespace vantrok::test
