/*
 * Registers the asset classes with the script bindings: text, textures, sprites, fonts, materials,
 * bundles with their manifest, and the Resources loader. Most entries forward straight to the
 * engine object. Colours are the exception, as they pass through a pair of converters between the
 * script's Color and the engine's glm::vec4. Materials can also be created from scripts, and those
 * are handed to the running asset system, so creating one fails with a script error when there is
 * none.
 */
#include <optional>

#include "engine/assets/asset_system.h"
#include "engine/assets/asset_types.h"
#include "script/bindings/engine_bindings.h"
#include "script/value_types.h"

namespace script {

namespace {
// Copies the channels in r, g, b, a order without scaling or clamping, so FromScript gives back
// the same colour.
Color ToScript(const glm::vec4& c) {
    return {c.r, c.g, c.b, c.a};
}
glm::vec4 FromScript(const Color& c) {
    return {c.r, c.g, c.b, c.a};
}
} // namespace

void BindEngineAssets(Bindings& b) {
    using namespace engine;
    // Both text and bytes read the same text() value; no separate binary form is exposed.
    b.Class<TextAsset>("TextAsset")
        .Base<Object>()
        .Property("text", [](TextAsset& t) { return t.text(); })
        .Property("bytes", [](TextAsset& t) { return t.text(); });
    b.Class<Texture2D>("Texture2D")
        .Base<Object>()
        .Property("width", [](Texture2D& t) { return t.width(); })
        .Property("height", [](Texture2D& t) { return t.height(); });
    // The texture has a getter only, so scripts can't point a sprite at another one.
    b.Class<SpriteAsset>("Sprite").Base<Object>().Property(
        "texture", [](SpriteAsset& s) { return s.texture(); });
    // Adds no members of its own; scripts can pass a font around and use what Object offers.
    b.Class<FontAsset>("Font").Base<Object>();
    // The two constructors differ in their argument: a shader name makes a fresh material, an
    // existing Material makes a copy. Both return a raw pointer that the script does not own.
    b.Class<Material>("Material")
        .Base<Object>()
        // A new material is a loose asset of the running asset system, as copies are.
        .Constructor(
            [](std::string shader) {
                auto made = std::make_unique<Material>(std::move(shader));
                // Named while the unique_ptr still holds it, since the next line gives it away.
                made->SetName("Material");
                // Ownership moves into KeepAsset and `made` is empty afterwards, so only the
                // returned pointer may be used from here on.
                Material* kept = KeepAsset(std::move(made));
                // Null means no asset system took the material, so the script gets an error rather
                // than a nil to trip over later.
                if (kept == nullptr) {
                    throw ScriptError("Failed to create a Material: no asset system is running.");
                }
                return kept;
            },
            {"shader"})
        .Constructor(
            [](Material& original) {
                // Instantiate reports a missing asset system by returning null, just as KeepAsset
                // does above, and it is turned into the same kind of error.
                Material* copy = Material::Instantiate(original);
                if (copy == nullptr) {
                    throw ScriptError("Failed to copy a Material: no asset system is running.");
                }
                return copy;
            },
            {"original"})
        .Property(
            "shader", [](Material& m) { return m.shader(); },
            [](Material& m, std::string shader) { m.SetShader(std::move(shader)); })
        .Property(
            "color", [](Material& m) { return ToScript(m.color()); },
            [](Material& m, script::Color c) { m.SetColor(FromScript(c)); })
        .Property("mainTexture", &Material::mainTexture,
                  [](Material& m, Texture2D* texture) { m.SetMainTexture(texture); })
        .Property("renderQueue", &Material::renderQueue,
                  [](Material& m, int queue) { m.SetRenderQueue(queue); })
        .Method("HasProperty", [](Material& m, std::string name) { return m.HasProperty(name); },
                {"name"})
        .Method("GetFloat", [](Material& m, std::string name) { return m.GetFloat(name); },
                {"name"})
        .Method("SetFloat",
                [](Material& m, std::string name, float value) { m.SetFloat(name, value); },
                {"name", "value"})
        .Method("GetInt", [](Material& m, std::string name) { return m.GetInt(name); }, {"name"})
        .Method("SetInt", [](Material& m, std::string name, int value) { m.SetInt(name, value); },
                {"name", "value"})
        .Method("GetColor",
                [](Material& m, std::string name) { return ToScript(m.GetColor(name)); }, {"name"})
        .Method("SetColor",
                [](Material& m, std::string name, script::Color value) {
                    // Named colours go through the same converter as the color property; SetVector
                    // takes a glm::vec4 directly and needs none.
                    m.SetColor(name, FromScript(value));
                },
                {"name", "value"})
        .Method("GetVector", [](Material& m, std::string name) { return m.GetVector(name); },
                {"name"})
        .Method("SetVector",
                [](Material& m, std::string name, glm::vec4 value) { m.SetVector(name, value); },
                {"name", "value"})
        .Method("GetTexture", [](Material& m, std::string name) { return m.GetTexture(name); },
                {"name"})
        .Method(
            "SetTexture",
            [](Material& m, std::string name, Texture2D* texture) { m.SetTexture(name, texture); },
            {"name", "texture"})
        .Method("CopyPropertiesFrom",
                [](Material& m, Material& other) { m.CopyPropertiesFrom(other); }, {"other"});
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
                    // The hash reaches scripts as a string, so they can compare or store it
                    // without a bound hash type.
                    return m.GetAssetBundleHash(name).ToString();
                },
                {"name"});
    // LoadFromFile is static because it is how a script obtains a bundle; the other methods need
    // one already loaded.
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
                    // The flag has no default here, unlike the optional arguments elsewhere, so
                    // the script has to decide what happens to the loaded objects.
                    bundle.Unload(unloadAllLoadedObjects);
                },
                {"unloadAllLoadedObjects"})
        .StaticMethod("LoadFromFile",
                      [](std::string path) { return AssetBundle::LoadFromFile(path); }, {"path"});
    // Static counterpart to AssetBundle: assets are loaded by path, with no bundle object in
    // between.
    b.StaticClass("Resources")
        .StaticMethod("Load", [](std::string path) { return Resources::Load(path); }, {"path"})
        .StaticMethod("UnloadAsset", [](Object* asset) { Resources::UnloadAsset(asset); },
                      {"asset"})
        .StaticMethod("UnloadUnusedAssets", [] { return Resources::UnloadUnusedAssets(); });
}

} // namespace script
