/*
 * Turns image bytes into textures, opens fonts on demand at each requested size, and reads typed
 * material properties with fallbacks. A destroy request on an asset comes in through its
 * OnDestroyRequested and goes on to the AssetSystem that is current at that moment, which does the
 * freeing. Material copies travel the other way: built here, then handed to that system through
 * KeepAsset. Sprites, and materials with textures, hold references that can go null, so their
 * readers allow for a texture freed earlier.
 */
#include "engine/assets/asset_types.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include "engine/assets/asset_system.h"
#include "engine/log.h"
#include "engine/render/texture.h"

namespace engine {

VANTROK_REGISTER_TYPE(TextAsset) {}
VANTROK_REGISTER_TYPE(Texture2D) {}
VANTROK_REGISTER_TYPE_NAMED(SpriteAsset, "Sprite") {}
VANTROK_REGISTER_TYPE_NAMED(FontAsset, "Font") {}
VANTROK_REGISTER_TYPE(Material) {}
VANTROK_REGISTER_TYPE(AssetBundleManifest) {}

// Assets belong to the system that loaded them; one made by hand has no owner to free it.
void FreeAssetThroughOwner(Object* asset) {
    AssetSystem* system = AssetSystem::Current();
    // Once Free succeeds the asset may no longer exist, so its name and type are read only on the
    // failure path.
    if (system == nullptr || !system->Free(asset)) {
        Log::Error("Failed to destroy '{}': no asset system owns this {}.", asset->GetName(),
                   asset->GetType().name);
    }
}

void TextAsset::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

Texture2D::Texture2D(std::shared_ptr<Texture> texture) : m_texture(std::move(texture)) {}

Result<std::unique_ptr<Texture2D>> Texture2D::Decode(std::span<const uint8_t> bytes,
                                                     std::string name) {
    // The stream reads the caller's bytes in place, so they must stay valid until the load below
    // returns. Empty input skips SDL and gets its own message, "no data".
    SDL_RWops* source =
        bytes.empty() ? nullptr : SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* surface = source ? IMG_Load_RW(source, /*freesrc=*/1) : nullptr;
    if (surface == nullptr) {
        return Status::Failure(std::string("not an image: ") +
                               (bytes.empty() ? "no data" : SDL_GetError()));
    }
    // FromSurface needs the name too, so it runs before the name is moved away.
    auto texture = std::make_unique<Texture2D>(Texture::FromSurface(surface, name));
    texture->SetName(std::move(name));
    return texture;
}

int Texture2D::width() const {
    return m_texture ? m_texture->Width() : 0;
}

int Texture2D::height() const {
    return m_texture ? m_texture->Height() : 0;
}

void Texture2D::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

SpriteAsset::SpriteAsset(Texture2D* texture, std::shared_ptr<Sprite> sprite)
    : m_texture(texture), m_sprite(std::move(sprite)) {}

std::shared_ptr<Sprite> SpriteAsset::sprite() const {
    return m_texture ? m_sprite : nullptr;
}

void SpriteAsset::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

FontAsset::~FontAsset() {
    // This runs before the members are destroyed, so m_bytes still exists while the fonts reading
    // from it close.
    for (auto& [size, font] : m_open) {
        TTF_CloseFont(font);
    }
}

TTF_Font* FontAsset::Get(int pixelSize) {
    // The asset keeps ownership of the font it returns: callers must not close it. Failed opens
    // are not remembered, so asking again tries again.
    if (auto it = m_open.find(pixelSize); it != m_open.end()) {
        return it->second;
    }
    if (m_bytes.empty() || (!TTF_WasInit() && TTF_Init() != 0)) {
        return nullptr;
    }
    // The font reads from the bytes for as long as it is open; they live as long as the asset.
    SDL_RWops* source = SDL_RWFromConstMem(m_bytes.data(), static_cast<int>(m_bytes.size()));
    TTF_Font* font = source ? TTF_OpenFontRW(source, /*freesrc=*/1, pixelSize) : nullptr;
    if (font == nullptr) {
        Log::Error("Failed to open font '{}': {}.", GetName(), SDL_GetError());
        return nullptr;
    }
    m_open[pixelSize] = font;
    return font;
}

void FontAsset::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

float Material::GetFloat(const std::string& name) const {
    auto it = m_properties.find(name);
    // get_if gives null for another kind, so a colour stored under this name reads as 0.
    const float* value = it == m_properties.end() ? nullptr : std::get_if<float>(&it->second);
    return value ? *value : 0.0f;
}

glm::vec4 Material::GetColor(const std::string& name) const {
    auto it = m_properties.find(name);
    const glm::vec4* value =
        it == m_properties.end() ? nullptr : std::get_if<glm::vec4>(&it->second);
    return value ? *value : glm::vec4(0);
}

Texture2D* Material::GetTexture(const std::string& name) const {
    auto it = m_properties.find(name);
    const Ref<Texture2D>* value =
        it == m_properties.end() ? nullptr : std::get_if<Ref<Texture2D>>(&it->second);
    // Null also when the property is set but its texture has been freed.
    return value ? value->Get() : nullptr;
}

glm::vec4 Material::color() const {
    auto it = m_properties.find("_Color");
    const glm::vec4* value =
        it == m_properties.end() ? nullptr : std::get_if<glm::vec4>(&it->second);
    // Unlike GetColor("_Color"), which falls back to all zeros, a missing or non-vector value
    // gives (1, 1, 1, 1).
    return value ? *value : glm::vec4(1);
}

void Material::CopyPropertiesFrom(const Material& other) {
    m_shader = other.m_shader;
    // Replaces the whole map, dropping properties only this material had; textures are shared, not
    // duplicated.
    m_properties = other.m_properties;
    // Copies the raw value, so an unset queue (-1) stays unset.
    m_renderQueue = other.m_renderQueue;
}

Material* Material::Instantiate(const Material& original) {
    auto copy = std::make_unique<Material>();
    copy->CopyPropertiesFrom(original);
    copy->SetName(original.GetName() + " (Instance)");
    return KeepAsset(std::move(copy));
}

void Material::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

void AssetBundleManifest::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

} // namespace engine
