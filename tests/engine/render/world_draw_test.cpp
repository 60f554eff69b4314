// Cameras drawing the world, checked against small reference images (a textured mesh in
// perspective, a sprite over it by sorting order, a particle burst at a fixed frame, a skinned
// mesh bent by a bone, materials clipped by "_ClipRect") and pixel by pixel (the order, culling
// masks, the shading properties, canvases among the world's batches, projection).

#include <gtest/gtest.h>

#include "engine/core/layers.h"
#include "engine/render/particle_system.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/trail_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "tests/engine/render/world_fixture.h"

namespace vantrok::test {
namespace {

using engine::Color;
using engine::GameObject;

// n x n squares of two colours.
std::vector<uint32_t> Checker(int size, int squares, uint32_t a, uint32_t b) {
    std::vector<uint32_t> pixels(size_t(size * size));
    // Integer division makes the squares: with size 32 and squares 4, x * 4 / 32 goes up by one
    // each 8 texels. An even sum of the two indices gives b, so the texel at (0, 0) is b and the
    // one at (8, 0) is a.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[size_t(y * size + x)] =
                ((x * squares / size) + (y * squares / size)) % 2 ? a : b;
    return pixels;
}

// A round dot fading to transparent at its edge.
std::vector<uint32_t> Dot(int size, uint32_t rgb) {
    std::vector<uint32_t> pixels(size_t(size * size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The added 0.5 measures from the texel's centre, which keeps the dot symmetric: at
            // size 16, x = 7 and x = 8 give -0.03125 and 0.03125.
            float dx = (float(x) + 0.5f) / float(size) - 0.5f,
                  dy = (float(y) + 0.5f) / float(size) - 0.5f;
            // Alpha reaches 0 at a distance of 0.5, the middle of each side. The corners lie
            // further out and would go negative (about -0.33 at size 16), hence the clamp before
            // the conversion to unsigned.
            float alpha = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) * 2.0f, 0.0f, 1.0f);
            // The shift frees the low byte for alpha: 0x30c060 with an alpha of 232 becomes
            // 0x30c060e8.
            pixels[size_t(y * size + x)] = (rgb << 8) | uint32_t(std::lround(alpha * 255));
        }
    }
    return pixels;
}

TEST(WorldDraw, ATexturedMeshInPerspective) {
    WorldFixture f;
    f.Camera({0, 0, -3}, false, 60);
    engine::Texture2D* checker = f.Texture(32, 32, Checker(32, 4, 0xe04030ff, 0xf0f0e0ff));
    engine::Material* material =
        f.Material("Unlit/Texture", [&](engine::Material& m) { m.SetMainTexture(checker); });
    auto* mesh = f.MeshObject("Board", f.Quad(2, 2), material);
    // The turn puts one side of the board nearer the camera than the other. Seen face on, the
    // checker would look the same without perspective-correct texture coordinates.
    mesh->transform()->SetLocalEulerAngles({0, 40, 0});
    f.Draw();
    EXPECT_TRUE(MatchesReference(f.ui.target(), "textured_mesh"));
}

TEST(WorldDraw, ASpriteOverTheMeshBySortingOrder) {
    WorldFixture f;
    f.Camera({0, 0, -3}, false, 60);
    engine::Texture2D* checker = f.Texture(32, 32, Checker(32, 4, 0xe04030ff, 0xf0f0e0ff));
    auto* mesh = f.MeshObject(
        "Board", f.Quad(2, 2),
        f.Material("Unlit/Texture", [&](engine::Material& m) { m.SetMainTexture(checker); }));
    mesh->transform()->SetLocalEulerAngles({0, 40, 0});
    // Behind the board, yet drawn over it: sorting order comes before distance.
    engine::Texture2D* dot = f.Texture(16, 16, Dot(16, 0x30c060));
    // The renderer gets a raw pointer to this asset, so the asset has to stay alive through both
    // draws.
    auto sprite =
        std::make_unique<engine::SpriteAsset>(dot, engine::Sprite::FromTexture(dot->texture()));
    // 16 texels at 8 per unit make the coin 2 world units wide.
    sprite->sprite()->pixelsPerUnit = 8;
    GameObject* coin = GameObject::Create("Coin");
    coin->transform()->SetLocalPosition({0.3f, 0.2f, 2});
    auto* renderer = coin->AddComponent<engine::SpriteRenderer>();
    renderer->sprite = sprite.get();
    renderer->sortingOrder = 1;
    f.Draw();
    EXPECT_TRUE(MatchesReference(f.ui.target(), "sprite_over_mesh"));
    // The coin is off the axis of a perspective camera, so the pixel at its middle depends on its
    // depth and is asked of the camera instead of being written down.
    const glm::vec3 centre =
        engine::Camera::main()->WorldToScreenPoint(coin->transform()->position());
    // The pixel is read at each call, so the same check serves the frame before and the frame
    // after the order changes.
    auto green = [&f, centre] {
        const Color c = f.Pixel(int(centre.x), int(centre.y));
        // Neither board colour can pass: 0xe04030 has less green than red and 0xf0f0e0 has equal
        // amounts. The dot's own colour has about 0.56 more green than red, which leaves room for
        // its slightly transparent middle.
        return c.g > c.r + 0.3f;
    };
    EXPECT_TRUE(green());
    // At the same order the board, nearer, covers it.
    renderer->sortingOrder = 0;
    f.Draw();
    EXPECT_FALSE(green());
}

// The same burst, the same frame, the same picture: the particle system runs on the engine clock.
void DrawBurst(WorldFixture& f) {
    f.Camera({0, 0, -10}, true, 1.2f, {0, 0, 0, 1});
    GameObject* go = GameObject::Create("Burst");
    // The object stays inactive while its fields are set, so activating it below starts the system
    // with the final values, the seed among them.
    go->SetActive(false);
    auto* system = go->AddComponent<engine::ParticleSystem>();
    // With no steady emission the particles come from the burst alone.
    system->rateOverTime = 0;
    system->bursts = {{0, 30, 1, 0}};
    system->shape = engine::ParticleShape::Circle;
    system->radius = 0.1f;
    system->startSpeed = 2;
    system->startLifetime = 1;
    system->startSize = 0.35f;
    system->startColor = {1, 0.6f, 0.2f, 1};
    system->colorOverLifetime = true;
    system->endColor = {1, 0.1f, 0.4f, 0};
    system->gravityModifier = 0.2f;
    // A fixed seed repeats the random choices from run to run; without it neither the reference
    // image nor the comparison of two runs could hold.
    system->randomSeed = 12;
    auto* renderer = go->AddComponent<engine::ParticleSystemRenderer>();
    engine::Texture2D* dot = f.Texture(16, 16, Dot(16, 0xffffff));
    renderer->SetSharedMaterial(
        f.Material("Particles/Additive", [&](engine::Material& m) { m.SetMainTexture(dot); }));
    go->SetActive(true);
    // The age of the burst is counted in frames, not in real time. The caller draws the result and
    // reads it.
    f.Frames(12);
}

TEST(WorldDraw, AParticleBurstAtAFixedFrame) {
    std::vector<Color> runs[2];
    for (std::vector<Color>& pixels : runs) {
        // A new fixture for each run gives the second burst a fresh start, so anything that leaks
        // from the first run shows up as a difference.
        WorldFixture f;
        DrawBurst(f);
        f.Draw();
        EXPECT_TRUE(MatchesReference(f.ui.target(), "particle_burst"));
        // The reference check allows small differences, so the pixels are also kept for an exact
        // comparison between the two runs.
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                pixels.push_back(f.Pixel(x, y));
    }
    EXPECT_TRUE(runs[0] == runs[1]) << "a second run draws the same pixels";
}

TEST(WorldDraw, ASkinnedMeshBentByABone) {
    WorldFixture f;
    f.Camera({0, 0, -10}, true, 1.5f);
    // A bar of 8 segments from x = -1 to 1, the left half on the root bone, the right half on
    // the tip bone at x = 0, with the joint's vertices shared; blue to yellow along its length.
    auto mesh = std::make_unique<engine::Mesh>();
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec4> colors;
    std::vector<engine::BoneWeight> weights;
    std::vector<int> triangles;
    for (int i = 0; i <= 8; ++i) {
        // x runs from -1 to 1 in steps of 0.25, and k from 0 to 1 for the colour; i = 4 is the
        // joint at x = 0.
        const float x = -1 + float(i) * 0.25f, k = float(i) / 8;
        // Each column adds its lower vertex and then its upper one, so column i owns the indices
        // 2i and 2i + 1. The triangles below rely on this order.
        for (float y : {-0.15f, 0.15f}) {
            vertices.push_back({x, y, 0});
            colors.push_back({k, k, 1 - k, 1});
            // The weight of the tip bone rises from 0 at x = -0.25 to 1 at x = 0.25. The columns
            // at -0.25, 0 and 0.25 get 0, 0.5 and 1, so the column at the joint is the one that
            // mixes both bones.
            const float tip = std::clamp((x + 0.25f) / 0.5f, 0.0f, 1.0f);
            weights.push_back(
                {.boneIndex0 = 0, .boneIndex1 = 1, .weight0 = 1 - tip, .weight1 = tip});
        }
        // The ninth column closes the last segment and starts none, which keeps the indices within
        // the 18 vertices.
        if (i < 8) {
            const int b = i * 2;
            // Two triangles share the diagonal from b to b + 3 and go round the same way. The
            // first segment is 0, 1, 3 and 0, 3, 2.
            triangles.insert(triangles.end(), {b, b + 1, b + 3, b, b + 3, b + 2});
        }
    }
    mesh->SetVertices(vertices);
    mesh->SetColors(colors);
    mesh->SetBoneWeights(weights);
    mesh->SetTriangles(triangles);
    // Both bones rest at the origin of the mesh, so both bind poses are the identity. A tip bone
    // resting elsewhere would need the inverse of its rest transform here.
    mesh->SetBindposes({glm::mat4(1), glm::translate(glm::mat4(1), glm::vec3(0, 0, 0))});
    GameObject* body = GameObject::Create("Body");
    GameObject* root = GameObject::Create("Root");
    GameObject* tip = GameObject::Create("Tip");
    root->SetParent(body, false);
    tip->SetParent(root, false);
    auto* skin = body->AddComponent<engine::SkinnedMeshRenderer>();
    skin->sharedMesh = mesh.get();
    // The order matters: boneIndex0 = 0 in the weights means the root and boneIndex1 = 1 the tip.
    skin->bones = {root->transform(), tip->transform()};
    skin->SetSharedMaterial(f.Material("Sprites/Default"));
    // The tip turns about x = 0, so the middle of the bar's right end goes from (1, 0) to about
    // (0.5, 0.87) while the left half stays.
    tip->transform()->SetLocalEulerAngles({0, 0, 60});
    f.Draw();
    EXPECT_TRUE(MatchesReference(f.ui.target(), "skinned_bend"));
}

TEST(WorldDraw, MaterialsClippedByTheirClipRectangle) {
    WorldFixture f;
    f.Camera({0, 0, -10}, true, 1);
    engine::Texture2D* checker = f.Texture(32, 32, Checker(32, 4, 0x2060e0ff, 0xf0f0f0ff));
    // Clipped to (-0.6, -0.4) .. (0.4, 0.7) in world space; a second copy without the switch
    // and moved down shows what the clip removed.
    auto clipped = [&](float use) {
        return f.Material("UI/UIAdditiveClip", [&](engine::Material& m) {
            m.SetMainTexture(checker);
            m.SetVector("_ClipRect", {-0.6f, -0.4f, 0.4f, 0.7f});
            m.SetFloat("_UseClipRect", use);
        });
    };
    // The quad spans -0.8 to 0.8 across and -0.5 to 1.1 up, so it sticks out of the rectangle on
    // all four sides. The second quad lies at -0.95 to -0.65, wholly below the rectangle, and
    // would vanish if its material were clipped too.
    f.MeshObject("Clipped", f.Quad(1.6f, 1.6f), clipped(1), {0, 0.3f, 0});
    f.MeshObject("Unclipped", f.Quad(1.6f, 0.3f), clipped(0), {0, -0.8f, 0});
    f.Draw();
    EXPECT_TRUE(MatchesReference(f.ui.target(), "clip_rect"));
    // Inside and outside the rectangle.
    EXPECT_FALSE(Near(f.Pixel(48, 60), Color{0.1f, 0.12f, 0.2f, 1}));
    // In a frame 96 pixels wide showing 2 units, x = 78 is about 0.64 in the world: past the clip
    // edge at 0.4 but still on the quad, which ends at 0.8. Background here is therefore the work
    // of the clip.
    EXPECT_TRUE(Near(f.Pixel(48 + 30, 60), Color{0.1f, 0.12f, 0.2f, 1}));
}

// One full-screen quad under an orthographic camera; the colour in the middle of the screen.
struct ShadingCase {
    // Besides naming the case in a failure, this selects the texture: a name that starts with
    // "dark" gets a black texel. Renaming a case can change what it tests.
    const char* what;
    const char* shader;
    // Runs for each case without a check, so it must be set; an empty std::function would throw
    // when called.
    std::function<void(engine::Material&)> material;
    // May be empty, in which case the renderer gets no property block.
    std::function<void(engine::MaterialPropertyBlock&)> block;
    Color expected;
};

TEST(WorldDraw, ShadingPropertiesOnePixelEach) {
    const Color background{0.2f, 0.2f, 0.2f, 1};
    const std::vector<ShadingCase> cases = {
        {"main colour",
         "Sprites/Default",
         [](auto& m) {
             m.SetColor({1, 0.5f, 0, 1});
         },
         {},
         {1, 0.5f, 0, 1}},
        {"alpha blends over the background",
         "Sprites/Default",
         [](auto& m) {
             // Half of white and half of the background: 0.5 * 1 + 0.5 * 0.2 = 0.6.
             m.SetColor({1, 1, 1, 0.5f});
         },
         {},
         {0.6f, 0.6f, 0.6f, 1}},
        {"additive adds",
         "Particles/Additive",
         [](auto& m) {
             // The source is added to the background in full: 0.5 + 0.2 = 0.7 in red, while the
             // other channels keep 0.2.
             m.SetColor({0.5f, 0, 0, 1});
         },
         {},
         {0.7f, 0.2f, 0.2f, 1}},
        {"opaque replaces",
         "Unlit/Color",
         [](auto& m) {
             // The alpha of 0.25 must have no effect. Blended, the result would be (0.15, 0.15,
             // 0.4).
             m.SetColor({0, 0, 1, 0.25f});
         },
         {},
         {0, 0, 1, 1}},
        {"grey phase",
         "Spine/Skeleton",
         [](auto& m) {
             m.SetColor({1, 0, 0, 1});
             // Pure red turns into a grey of 0.299, the weight of red in the Rec. 601 luma.
             m.SetFloat("_GrayPhase", 1);
         },
         {},
         {0.299f, 0.299f, 0.299f, 1}},
        {"dark tint on a black texel",
         "Spine/Skeleton",
         [](auto& m) {
             m.SetColor({0, 0, 0, 1});
             // The main colour is black and so is the texel, so the expected green can come from
             // this property alone.
             m.SetColor("_Black", {0, 0.5f, 0, 1});
         },
         {},
         {0, 0.5f, 0, 1}},
        {"the block overrides the material",
         "Sprites/Default",
         [](auto& m) {
             m.SetColor({1, 0, 0, 1});
         },
         [](auto& b) {
             b.SetColor("_Color", {0, 1, 0, 1});
         },
         {0, 1, 0, 1}},
        {"an area that leaves the middle out",
         "Sprites/Default",
         [](auto& m) {
             m.SetColor({1, 0, 0, 1});
             // The middle pixel, 16 of 32, has its centre at x = 0.03 in the world, just left of
             // the 0.1 where the area starts. Unlike the clip rectangle in the next case, the area
             // works without a switch.
             m.SetVector("_Area", {0.1f, -1, 1, 1});
         },
         {},
         background},
        {"a clip rectangle without the switch",
         "Sprites/Default",
         [](auto& m) {
             m.SetColor({1, 0, 0, 1});
             // This rectangle would exclude the middle pixel just as the area above does; red is
             // expected because _UseClipRect is not set.
             m.SetVector("_ClipRect", {0.1f, -1, 1, 1});
         },
         {},
         {1, 0, 0, 1}},
        {"the switch from the block", "Sprites/Default",
         [](auto& m) {
             m.SetColor({1, 0, 0, 1});
             // The rectangle comes from the material and the switch from the block, so both
             // sources have to be merged for one draw.
             m.SetVector("_ClipRect", {0.1f, -1, 1, 1});
         },
         [](auto& b) { b.SetFloat("_UseClipRect", 1); }, background},
    };
    for (const ShadingCase& c : cases) {
        WorldFixture f(32, 32);
        f.Camera({0, 0, -10}, true, 1, {background.r, background.g, background.b, 1});
        // A texel of black for the dark tint; white shows the colours as they are.
        const bool dark = std::string(c.what).starts_with("dark");
        engine::Texture2D* texel = f.Texture(1, 1, {dark ? 0x000000ffu : 0xffffffffu});
        // The quad is 4 units wide and the camera shows 2, so the middle pixel is well away from
        // any edge.
        auto* renderer = f.MeshObject("Quad", f.Quad(4, 4), f.Material(c.shader, [&](auto& m) {
            m.SetMainTexture(texel);
            c.material(m);
        }));
        // An empty function skips the call altogether, which leaves the material's own values in
        // force.
        if (c.block) {
            engine::MaterialPropertyBlock block;
            c.block(block);
            renderer->SetPropertyBlock(block);
        }
        f.Draw();
        const Color got = f.Pixel(16, 16);
        // The margin of 0.01 covers the rounding to 8 bits: 0.5 is stored as 127 or 128 out of
        // 255, an error of about 0.002.
        EXPECT_TRUE(Near(got, c.expected, 0.01f))
            << c.what << ": (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a << ")";
    }
}

TEST(WorldDraw, EveryPixelOfATriangleMeshIsBlendedOnce) {
    // Half-transparent white over black: a pixel drawn twice would be 0.75, one missed 0.
    WorldFixture f(120, 90);
    f.Camera({0, 0, -10}, false, 37, {0, 0, 0, 1});
    engine::Mesh* grid = engine::Mesh::Create("grid");
    std::vector<glm::vec3> vertices;
    std::vector<int> triangles;
    const int columns = 9, rows = 7;
    // 10 x 8 vertices, from -7.3 to 8.0 across and -4.1 to 5.0 up. The x * y term in z twists the
    // cells, so the two triangles of a cell do not lie in one plane.
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
            vertices.push_back(
                {float(x) * 1.7f - 7.3f, float(y) * 1.3f - 4.1f, 0.01f * float(x * y)});
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // A row holds columns + 1 = 10 vertices, so the cell at x = 2, y = 1 starts at 12 and
            // gives the triangles 12, 22, 23 and 12, 23, 13. Neighbouring triangles share their
            // vertices, so their common edges have identical end points.
            const int i = y * (columns + 1) + x;
            triangles.insert(triangles.end(),
                             {i, i + columns + 1, i + columns + 2, i, i + columns + 2, i + 1});
        }
    grid->SetVertices(vertices);
    grid->SetTriangles(triangles);
    auto* renderer = f.MeshObject("Grid", grid, f.Material("Sprites/Default", [](auto& m) {
        m.SetColor({1, 1, 1, 0.5f});
    }));
    // Turning about all three axes makes the edges cross the pixel grid at odd angles, where a
    // wrong fill rule would leave gaps or doubled pixels.
    renderer->transform()->SetLocalEulerAngles({8, -11, 17});
    f.Draw();
    int covered = 0, wrong = 0;
    // The block read is 60 x 50 pixels in the middle, which the grid covers completely; the outer
    // border of the mesh stays out of it.
    for (int y = 20; y < 70; ++y)
        for (int x = 30; x < 90; ++x) {
            const float r = f.Pixel(x, y).r;
            // Counting coverage as well tells the two failures apart: a hole lowers covered and
            // raises wrong, while a doubled pixel raises wrong alone.
            covered += r > 0;
            wrong += std::abs(r - 0.5f) > 0.01f;
        }
    EXPECT_EQ(covered, 50 * 60);
    EXPECT_EQ(wrong, 0);
}

TEST(WorldDraw, LayerOrderQueueAndDistanceDecideWhatIsOnTop) {
    // Sorting layers are shared by the whole process, so the list is reset before the test and
    // again at its end, to keep "Front" from reaching other tests.
    engine::SortingLayer::Reset();
    const int front = engine::SortingLayer::Add("Front");
    struct Setup {
        const char* what;
        // The arguments are the red renderer, the green renderer, the red material and the green
        // material. An empty function leaves the setup as it is.
        std::function<void(engine::MeshRenderer&, engine::MeshRenderer&, engine::Material&,
                           engine::Material&)>
            apply;
        bool redOnTop;
    };
    // Red is nearer the camera than green unless a case moves it.
    const std::vector<Setup> cases = {
        {"the nearer of two on one order", {}, true},
        {"a higher order beats distance",
         [](auto&, auto& green, auto&, auto&) { green.sortingOrder = 1; }, false},
        {"a later layer beats order",
         [front](auto& red, auto& green, auto&, auto&) {
             // Green gets the higher order on purpose: red can win only if its layer is compared
             // first.
             green.sortingOrder = 5;
             red.sortingLayerID = front;
         },
         true},
        {"a higher queue within one order",
         [](auto&, auto&, auto&, auto& greenMaterial) { greenMaterial.SetRenderQueue(3100); },
         false},
        {"the geometry queues draw first",
         [](auto& red, auto&, auto& redMaterial, auto&) {
             // Red is nearer and has the higher order, yet it must lose: queue 2000 moves it ahead
             // of the sorted drawing, and green is then painted over it.
             red.sortingOrder = 10;
             redMaterial.SetRenderQueue(2000);
         },
         false},
    };
    for (const Setup& c : cases) {
        WorldFixture f(32, 32);
        f.Camera({0, 0, -10}, false, 40);
        engine::Material* redMaterial = f.Material("Unlit/Color", [](auto& m) {
            m.SetColor({1, 0, 0, 1});
        });
        engine::Material* greenMaterial = f.Material("Unlit/Color", [](auto& m) {
            m.SetColor({0, 1, 0, 1});
        });
        // Red is 10 units from the camera and green 15. Both cover the middle pixel, so its colour
        // tells which was drawn last.
        auto* red = f.MeshObject("Red", f.Quad(10, 10), redMaterial, {0, 0, 0});
        auto* green = f.MeshObject("Green", f.Quad(10, 10), greenMaterial, {0, 0, 5});
        if (c.apply)
            c.apply(*red, *green, *redMaterial, *greenMaterial);
        f.Draw();
        const Color top = c.redOnTop ? Color{1, 0, 0, 1} : Color{0, 1, 0, 1};
        EXPECT_TRUE(Near(f.Pixel(16, 16), top)) << c.what;
    }
    engine::SortingLayer::Reset();
}

TEST(WorldDraw, CullingMasksAndClearFlags) {
    WorldFixture f(32, 32);
    engine::Camera* back = f.Camera({0, 0, -10}, true, 1, {0, 0, 1, 1});
    auto* red = f.MeshObject("Red", f.Quad(4, 4), f.Material("Unlit/Color", [](auto& m) {
        m.SetColor({1, 0, 0, 1});
    }));
    // The culling mask has one bit per layer, so layer 8 is the bit 1 << 8.
    red->gameObject()->SetLayer(8);
    f.Draw();
    EXPECT_TRUE(Near(f.Pixel(16, 16), {1, 0, 0, 1}));
    back->cullingMask = ~(1 << 8);
    f.Draw();
    EXPECT_TRUE(Near(f.Pixel(16, 16), {0, 0, 1, 1})) << "layer 8 is not in the mask";

    // A second camera that sees only layer 8 and keeps what the first drew.
    engine::Camera* overlay = f.Camera({0, 0, -10}, true, 4, {1, 1, 1, 1});
    // The higher depth makes this camera draw after the first. Its size of 4 shows 8 units in 32
    // pixels, so the 4-unit quad covers the middle 16 pixels and leaves (2, 2) free for the check
    // of the background.
    overlay->depth = 1;
    overlay->cullingMask = 1 << 8;
    // Clearing depth alone keeps the blue of the first camera around the quad.
    overlay->clearFlags = engine::CameraClearFlags::DepthOnly;
    f.Draw();
    EXPECT_TRUE(Near(f.Pixel(16, 16), {1, 0, 0, 1}));
    EXPECT_TRUE(Near(f.Pixel(2, 2), {0, 0, 1, 1})) << "the first camera's background stays";
    // Now the second camera clears colour too, and its white replaces the blue outside the quad.
    overlay->clearFlags = engine::CameraClearFlags::SolidColor;
    f.Draw();
    EXPECT_TRUE(Near(f.Pixel(2, 2), {1, 1, 1, 1}));
}

TEST(WorldDraw, EffectsSortWithTheCanvasOfTheirCamera) {
    // A camera canvas with an image at sorting order 10, and a sprite in front of the camera at
    // the same place: order 11 draws over the panel, order 9 under it.
    WorldFixture f(64, 64);
    engine::Camera* camera = f.Camera({0, 0, -10}, true, 5);
    GameObject* canvasGo = GameObject::Create("Canvas");
    auto* canvas = canvasGo->AddComponent<engine::Canvas>();
    canvasGo->AddComponent<engine::RectTransform>();
    canvas->renderMode = engine::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = camera;
    // The canvas plane is 5 units ahead of the camera, at z = -5. Neither it nor the effect moves
    // between the two draws, so the change of order alone decides which one shows.
    canvas->planeDistance = 5;
    canvas->sortingOrder = 10;
    GameObject* panel = GameObject::Create("Panel");
    auto* rt = panel->AddComponent<engine::RectTransform>();
    panel->SetParent(canvasGo, false);
    // Anchors at (0, 0) and (1, 1) with no offsets stretch the panel over the whole canvas, which
    // the check at (2, 2) depends on.
    rt->SetLayout({{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}});
    panel->AddComponent<engine::Image>()->color = {0, 0, 1, 1};

    // The camera shows 10 units in 64 pixels, so the 4-unit quad is about 26 pixels wide around
    // the middle and the panel stays visible near the corners.
    auto* effect = f.MeshObject("Effect", f.Quad(4, 4), f.Material("Sprites/Default", [](auto& m) {
        m.SetColor({1, 1, 0, 1});
    }));
    effect->sortingOrder = 11;
    f.Draw();
    EXPECT_TRUE(Near(f.Pixel(32, 32), {1, 1, 0, 1}));
    EXPECT_TRUE(Near(f.Pixel(2, 2), {0, 0, 1, 1})) << "the panel around it";
    effect->sortingOrder = 9;
    f.Draw();
    EXPECT_TRUE(Near(f.Pixel(32, 32), {0, 0, 1, 1}));
}

TEST(WorldDraw, AnImagesMaterialClipsItAsMasksSetIt) {
    // An overlay canvas, whose world units are screen pixels: the image's material keeps it
    // left of x = 20 while the switch is on.
    WorldFixture f(40, 40);
    GameObject* canvasGo = GameObject::Create("Canvas");
    canvasGo->AddComponent<engine::RectTransform>();
    canvasGo->AddComponent<engine::Canvas>();
    GameObject* icon = GameObject::Create("Icon");
    auto* rt = icon->AddComponent<engine::RectTransform>();
    icon->SetParent(canvasGo, false);
    rt->SetLayout({{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}});
    auto* image = icon->AddComponent<engine::Image>();
    image->color = {1, 0, 0, 1};
    engine::Material* clip = f.Material("UI/UIAdditiveClip", [](auto& m) {
        // The rectangle is as tall as the screen, so the edge at x = 20 is the one under test: x =
        // 10 lies inside and x = 30 outside.
        m.SetVector("_ClipRect", {0, 0, 20, 40});
        m.SetFloat("_UseClipRect", 1);
    });
    image->material = clip;
    f.Draw();
    EXPECT_TRUE(Near(f.Pixel(10, 20), {1, 0, 0, 1}));
    EXPECT_TRUE(Near(f.Pixel(30, 20), {0, 0, 0, 1}));
    // The material is changed after it has been drawn and is not assigned again, so the next draw
    // has to pick up the new value from the same object.
    clip->SetFloat("_UseClipRect", 0);
    f.Draw();
    EXPECT_TRUE(Near(f.Pixel(30, 20), {1, 0, 0, 1}));
}

TEST(WorldDraw, WhatIsDrawnIsWhereTheCameraMapsIt) {
    for (bool orthographic : {true, false}) {
        WorldFixture f(80, 60);
        // The last argument is half the height of the view for the orthographic camera and the
        // field of view in degrees for the perspective one.
        engine::Camera* camera = f.Camera({1, 2, -8}, orthographic, orthographic ? 3 : 50);
        // A camera off the origin and turned about two axes, with a point off its centre, exposes
        // a swapped sign or axis that a straight view would hide.
        camera->transform()->SetLocalEulerAngles({10, -15, 0});
        const glm::vec3 point(1.5f, 1.0f, 2.0f);
        // A small square facing the camera around the point.
        auto* marker = f.MeshObject("Marker", f.Quad(0.5f, 0.5f),
                                    f.Material("Unlit/Color",
                                               [](auto& m) {
                                                   m.SetColor({1, 1, 1, 1});
                                               }),
                                    point);
        marker->transform()->SetLocalRotation(camera->transform()->rotation());
        f.Draw();
        const glm::vec3 screen = camera->WorldToScreenPoint(point);
        EXPECT_TRUE(Near(f.Pixel(int(screen.x), int(screen.y)), {1, 1, 1, 1}))
            << (orthographic ? "orthographic" : "perspective") << " at " << screen.x << ", "
            << screen.y;
        // The marker is 5 pixels wide in the orthographic view (10 pixels per unit) and about 3 in
        // perspective, so 5 pixels to the right of its middle is outside. This keeps an oversized
        // marker from passing the first check.
        EXPECT_FALSE(Near(f.Pixel(int(screen.x) + 5, int(screen.y)), {1, 1, 1, 1}));
    }
}

TEST(WorldDraw, TrailsFollowTheirObject) {
    WorldFixture f(64, 32, 0.1);
    f.Camera({0, 0, -10}, true, 1, {0, 0, 0, 1});
    GameObject* comet = GameObject::Create("Comet");
    comet->transform()->SetLocalPosition({-1.5f, 0, 0});
    auto* trail = comet->AddComponent<engine::TrailRenderer>();
    trail->time = 10;
    trail->startWidth = trail->endWidth = 0.3f;
    trail->startColor = trail->endColor = {1, 1, 1, 1};
    // The frame runs before the move, so the trail takes its points at x = -1.5, -1, -0.5, 0, 0.5
    // and 1. The last move, to 1.5, has no frame after it, which is why six points are expected.
    for (int i = 0; i < 6; ++i) {
        f.Frames(1);
        comet->transform()->Translate({0.5f, 0, 0});
    }
    f.Draw();
    EXPECT_EQ(trail->positionCount(), 6);
    // At 16 pixels per unit, pixel (16, 16) is about (-0.97, 0.03) in the world, on the trail,
    // which reaches 0.15 to either side. Pixel (16, 2) is at y = -0.84, well below it.
    EXPECT_TRUE(Near(f.Pixel(16, 16), {1, 1, 1, 1}));
    EXPECT_TRUE(Near(f.Pixel(16, 2), {0, 0, 0, 1}));
}

} // namespace
} // namespace vantrok::test
