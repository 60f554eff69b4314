#pragma once
// The kinds of asset that bundles and the built-in resources folder hold, as engine objects (so
// scene files, Instantiate and scripts can refer to them by handle). Templates are plain detached
// GameObject trees. Every asset is owned by the AssetSystem that loaded it; Destroy on one asks
// that system to free it.

#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/assets/manifest_data.h"
#include "engine/core/object.h"

typedef struct _TTF_Font TTF_Font;

namespace engine {

// Destroy on an asset ends here: the AssetSystem that owns it frees it (logged when none does).
void FreeAssetThroughOwner(Object* asset);

class Texture;
struct Sprite;

// Text and bytes ("config/us.txt", "data.bytes").
class TextAsset final : public Object {
    VANTROK_OBJECT(TextAsset, Object)
    TextAsset() = default;
    explicit TextAsset(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::string text() const { return std::string(m_bytes.begin(), m_bytes.end()); }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

protected:
    void OnDestroyRequested() override;

private:
    std::vector<uint8_t> m_bytes;
};

// Pixels decoded from a PNG, shared with the drawing code.
class Texture2D final : public Object {
    VANTROK_OBJECT(Texture2D, Object)
    Texture2D() = default;
    explicit Texture2D(std::shared_ptr<Texture> texture);
    // Decodes PNG (or any format SDL2_image reads).
    static Result<std::unique_ptr<Texture2D>> Decode(std::span<const uint8_t> bytes,
                                                     std::string name);
    int width() const;
    int height() const;
    const std::shared_ptr<Texture>& texture() const { return m_texture; }

protected:
    void OnDestroyRequested() override;

private:
    std::shared_ptr<Texture> m_texture;
};

// A rectangle of a texture (registered as "Sprite"; the drawing code's Sprite is what it hands
// out). The texture is referenced, not owned.
class SpriteAsset final : public Object {
    VANTROK_OBJECT(SpriteAsset, Object)
    SpriteAsset() = default;
    SpriteAsset(Texture2D* texture, std::shared_ptr<Sprite> sprite);
    Texture2D* texture() const { return m_texture.Get(); }
    // Null once the texture is gone.
    std::shared_ptr<Sprite> sprite() const;

protected:
    void OnDestroyRequested() override;

private:
    Ref<Texture2D> m_texture;
    std::shared_ptr<Sprite> m_sprite;
};

// A font file's bytes (registered as "Font"), opened at the sizes asked for.
class FontAsset final : public Object {
    VANTROK_OBJECT(FontAsset, Object)
    FontAsset() = default;
    explicit FontAsset(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    ~FontAsset() override;
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    // Null when the bytes are no font; the font stays open as long as the asset.
    TTF_Font* Get(int pixelSize);

protected:
    void OnDestroyRequested() override;

private:
    std::vector<uint8_t> m_bytes;
    std::map<int, TTF_Font*> m_open;
};

// A shader name and its properties: numbers, colours or vectors, and textures. The drawing code
// reads "_Color" as the main colour and "_MainTex" as the main texture (engine/render/shader.h
// lists every property it honours). A copy made with Instantiate is a free-standing asset of the
// current AssetSystem, as per-object materials are.
class Material final : public Object {
    VANTROK_OBJECT(Material, Object)
    using Value = std::variant<float, glm::vec4, Ref<Texture2D>>;
    // What renderQueue reads when no queue is set: drawn with the transparent objects.
    static constexpr int kDefaultRenderQueue = 3000;

    Material() = default;
    explicit Material(std::string shader) : m_shader(std::move(shader)) {}

    const std::string& shader() const { return m_shader; }
    void SetShader(std::string shader) { m_shader = std::move(shader); }
    bool HasProperty(const std::string& name) const { return m_properties.contains(name); }
    void SetFloat(const std::string& name, float value) { m_properties[name] = value; }
    void SetInt(const std::string& name, int value) { m_properties[name] = float(value); }
    void SetColor(const std::string& name, glm::vec4 value) { m_properties[name] = value; }
    void SetVector(const std::string& name, glm::vec4 value) { m_properties[name] = value; }
    void SetTexture(const std::string& name, Texture2D* value) {
        m_properties[name] = Ref<Texture2D>(value);
    }
    // 0, a zero vector or null when the property is missing or of another kind.
    float GetFloat(const std::string& name) const;
    int GetInt(const std::string& name) const { return int(GetFloat(name)); }
    glm::vec4 GetColor(const std::string& name) const;
    glm::vec4 GetVector(const std::string& name) const { return GetColor(name); }
    Texture2D* GetTexture(const std::string& name) const;
    const std::map<std::string, Value>& properties() const { return m_properties; }
    void ClearProperty(const std::string& name) { m_properties.erase(name); }

    // "_Color", white when the material has none.
    glm::vec4 color() const;
    void SetColor(glm::vec4 value) { SetColor("_Color", value); }
    // "_MainTex".
    Texture2D* mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(Texture2D* texture) { SetTexture("_MainTex", texture); }

    // The queue the material draws in (lower first; 2500 and below before the transparent
    // objects); -1 stores "not set", which reads as kDefaultRenderQueue.
    int renderQueue() const { return m_renderQueue < 0 ? kDefaultRenderQueue : m_renderQueue; }
    void SetRenderQueue(int queue) { m_renderQueue = queue; }
    bool HasRenderQueue() const { return m_renderQueue >= 0; }

    // The shader, queue and every property of another material (the name stays).
    void CopyPropertiesFrom(const Material& other);
    // A copy named "<name> (Instance)", owned by the current AssetSystem; null (logged) when no
    // AssetSystem runs.
    static Material* Instantiate(const Material& original);

protected:
    void OnDestroyRequested() override;

private:
    std::string m_shader;
    std::map<std::string, Value> m_properties;
    int m_renderQueue = -1;
};

// The bundle manifest of a content build, as the manifest bundle's "AssetBundleManifest" holds it.
class AssetBundleManifest final : public Object {
    VANTROK_OBJECT(AssetBundleManifest, Object)
    AssetBundleManifest() = default;
    explicit AssetBundleManifest(ManifestData data) : m_data(std::move(data)) {}
    std::vector<std::string> GetAllAssetBundles() const { return m_data.AllBundleNames(); }
    std::vector<std::string> GetAllAssetBundlesWithVariant() const {
        return m_data.BundleNamesWithVariant();
    }
    // Direct and indirect, every bundle after the bundles it needs.
    std::vector<std::string> GetAllDependencies(std::string_view name) const {
        return m_data.AllDependencies(name);
    }
    std::vector<std::string> GetDirectDependencies(std::string_view name) const {
        return m_data.DirectDependencies(name);
    }
    Hash128 GetAssetBundleHash(std::string_view name) const { return m_data.BundleHash(name); }
    const ManifestData& data() const { return m_data; }

protected:
    void OnDestroyRequested() override;

private:
    ManifestData m_data;
};

} // namespace engine
