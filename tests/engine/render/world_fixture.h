#pragma once
// A small screen with the UI system (which draws the world too) and an asset system, builders
// for cameras, textures, materials and meshes, and the comparison of a frame with a reference
// image under tests/engine/render/reference/.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/ui/ui_system.h"

namespace vantrok::test {

struct WorldFixture {
    explicit WorldFixture(int width = 96, int height = 96, double frameTime = 1.0 / 30)
        : engine(Def(width, height, frameTime)) {
        engine.Scenes().RegisterBuiltIn("World", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("World");
    }
    static engine::EngineDef Def(int width, int height, double frameTime) {
        engine::EngineDef def;
        def.fixedFrameTime = frameTime;
        def.app.screenWidth = width;
        def.app.screenHeight = height;
        return def;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine.Step();
    }

    engine::Camera* Camera(glm::vec3 position, bool orthographic, float size,
                           glm::vec4 background = {0.1f, 0.12f, 0.2f, 1}) {
        engine::GameObject* go = engine::GameObject::Create("Camera");
        go->SetTag("MainCamera");
        go->transform()->SetLocalPosition(position);
        auto* camera = go->AddComponent<engine::Camera>();
        camera->orthographic = orthographic;
        camera->orthographicSize = size;
        camera->fieldOfView = size;
        camera->backgroundColor = background;
        return camera;
    }
    // A texture of width x height pixels, 0xRRGGBBAA each, row 0 at the top.
    engine::Texture2D* Texture(int width, int height, const std::vector<uint32_t>& rgba) {
        auto texture = std::make_unique<engine::Texture2D>(
            engine::Texture::FromPixels(width, height, rgba.data()));
        texture->SetName("texture");
        return engine::Cast<engine::Texture2D>(assets.Keep(std::move(texture)));
    }
    engine::Material* Material(const std::string& shader,
                               std::function<void(engine::Material&)> setup = {}) {
        auto material = std::make_unique<engine::Material>(shader);
        material->SetName(shader);
        if (setup)
            setup(*material);
        return engine::Cast<engine::Material>(assets.Keep(std::move(material)));
    }
    // A w x h quad in the xy plane centred on the origin, uv 0 to 1.
    engine::Mesh* Quad(float w, float h) {
        engine::Mesh* mesh = engine::Mesh::Create("quad");
        mesh->SetVertices(
            {{-w / 2, -h / 2, 0}, {-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}});
        mesh->SetUV({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
        mesh->SetTriangles({0, 1, 2, 0, 2, 3});
        return mesh;
    }
    engine::MeshRenderer* MeshObject(const char* name, engine::Mesh* mesh,
                                     engine::Material* material, glm::vec3 position = {0, 0, 0}) {
        engine::GameObject* go = engine::GameObject::Create(name);
        go->transform()->SetLocalPosition(position);
        go->AddComponent<engine::MeshFilter>()->sharedMesh = mesh;
        auto* renderer = go->AddComponent<engine::MeshRenderer>();
        renderer->SetSharedMaterial(material);
        return renderer;
    }
    engine::Color Pixel(int x, int y) { return ui.target().ReadPixel(x, y); }
    // Draws a frame without stepping the engine.
    void Draw() { ui.DrawFrame(); }

    engine::Engine engine;
    engine::AssetSystem assets;
    engine::UiSystem ui{engine};
};

// The frame against tests/engine/render/reference/<name>.png: a pixel differs when a channel is
// more than `tolerance` (of 255) away, and at most `maxFraction` of the pixels may differ. With
// VANTROK_UPDATE_REFERENCES=1 the frame is written as the reference and the check fails, so that
// the new image is looked at before it is committed.
testing::AssertionResult MatchesReference(const engine::RenderTarget& target,
                                          const std::string& name, int tolerance = 12,
                                          double maxFraction = 0.01);

// Whether two colours are within 0.02 of each other in every channel.
bool Near(engine::Color a, engine::Color b, float within = 0.02f);

} // namespace vantrok::test
