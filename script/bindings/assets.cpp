#include <optional>

#include "engine/assets/asset_system.h"
#include "engine/assets/asset_types.h"
#include "script/bindings/engine_bindings.h"

namespace script {

void BindEngineAssets(Bindings& b) {
    using namespace engine;
    b.Class<TextAsset>("TextAsset")
        .Base<Object>()
        .Property("text", [](TextAsset& t) { return t.text(); })
        .Property("bytes", [](TextAsset& t) { return t.text(); });
    b.Class<Texture2D>("Texture2D")
        .Base<Object>()
        .Property("width", [](Texture2D& t) { return t.width(); })
        .Property("height", [](Texture2D& t) { return t.height(); });
    b.Class<SpriteAsset>("Sprite").Base<Object>().Property(
        "texture", [](SpriteAsset& s) { return s.texture(); });
    b.Class<FontAsset>("Font").Base<Object>();
    b.Class<Material>("Material")
        .Base<Object>()
        .Property(
            "shader", [](Material& m) { return m.shader(); },
            [](Material& m, std::string shader) { m.SetShader(std::move(shader)); })
        .Method("HasProperty", [](Material& m, std::string name) { return m.HasProperty(name); },
                {"name"})
        .Method("GetFloat", [](Material& m, std::string name) { return m.GetFloat(name); },
                {"name"})
        .Method("SetFloat",
                [](Material& m, std::string name, float value) { m.SetFloat(name, value); },
                {"name", "value"})
        .Method("GetTexture", [](Material& m, std::string name) { return m.GetTexture(name); },
                {"name"})
        .Method(
            "SetTexture",
            [](Material& m, std::string name, Texture2D* texture) { m.SetTexture(name, texture); },
            {"name", "texture"});
    b.Class<AssetBundleManifest>("AssetBundleManifest")
        .Base<Object>()
        .Method("GetAllAssetBundles", [](AssetBundleManifest& m) { return m.GetAllAssetBundles(); })
        .Method("GetAllAssetBundlesWithVariant",
                [](AssetBundleManifest& m) { return m.GetAllAssetBundlesWithVariant(); })
        .Method("GetAllDependencies",
                [](AssetBundleManifest& m, std::string name) { return m.GetAllDependencies(name); },
                {"name"})
        .Method("GetAssetBundleHash",
                [](AssetBundleManifest& m, std::string name) {
                    return m.GetAssetBundleHash(name).ToString();
                },
                {"name"});
    b.Class<AssetBundle>("AssetBundle")
        .Base<Object>()
        .Method("LoadAsset",
                [](AssetBundle& bundle, std::string name) { return bundle.LoadAsset(name); },
                {"name"})
        .Method("GetAllAssetNames", [](AssetBundle& bundle) { return bundle.GetAllAssetNames(); })
        .Method("Contains",
                [](AssetBundle& bundle, std::string name) { return bundle.Contains(name); },
                {"name"})
        .Method("Unload",
                [](AssetBundle& bundle, bool unloadAllLoadedObjects) {
                    bundle.Unload(unloadAllLoadedObjects);
                },
                {"unloadAllLoadedObjects"})
        .StaticMethod("LoadFromFile",
                      [](std::string path) { return AssetBundle::LoadFromFile(path); }, {"path"});
    b.StaticClass("Resources")
        .StaticMethod("Load", [](std::string path) { return Resources::Load(path); }, {"path"})
        .StaticMethod("UnloadAsset", [](Object* asset) { Resources::UnloadAsset(asset); },
                      {"asset"})
        .StaticMethod("UnloadUnusedAssets", [] { return Resources::UnloadUnusedAssets(); });
}

} // namespace script
