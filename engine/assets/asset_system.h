#pragma once
// The assets of one running game: open bundles, the assets loaded from them and from the built-in
// resources folder, the cache of bundles fetched from URLs. One system is current at a time (the
// newest one alive), like the Engine; the static facades (AssetBundle::LoadFromFile, Resources)
// use it.
//
// Ownership: the system owns every open AssetBundle and every loaded asset. A bundle's Unload
// closes it and frees its assets (or, without unloadAllLoadedObjects, leaves them loaded and
// free-standing until UnloadUnusedAssets). Everyone else holds Ref<T>s, which test null once the
// object is freed.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_bundle.h" // the system hands out AssetBundle*
#include "engine/assets/bundle_cache.h"
#include "engine/assets/bundle_file.h"
#include "engine/core/object.h"

namespace engine {

class WebClient;
class ZipReader;

struct AssetSystemDef {
    // Where bundles fetched from URLs are kept; empty: "<system temp>/vantrok-bundle-cache".
    std::string cacheDir;
    // The built-in resources folder: a folder, or "<archive>!/<folder>" inside a package archive.
    std::string resourcesRoot;
    // Fetches URLs other than file:// ones; none: the current engine's client.
    WebClient* web = nullptr;
};

class AssetSystem {
public:
    explicit AssetSystem(AssetSystemDef def = {});
    ~AssetSystem();
    AssetSystem(const AssetSystem&) = delete;
    AssetSystem& operator=(const AssetSystem&) = delete;

    static AssetSystem* Current();

    BundleCache& Cache() { return m_cache; }
    // The web client given, else the current engine's; null when there is neither.
    WebClient* Web() const;
    void SetWeb(WebClient* web) { m_web = web; }
    void SetResourcesRoot(std::string root);

    // Opens a bundle file at once; null with one logged error naming the file when it cannot.
    AssetBundle* OpenFile(const std::string& path);
    // The same for bytes fetched from `source` (a URL, for messages).
    AssetBundle* OpenBytes(std::vector<uint8_t> bytes, const std::string& source);
    // Takes a bundle opened elsewhere (from the cache).
    AssetBundle* Adopt(std::shared_ptr<const BundleFile> file, const std::string& source);
    // The open bundle written under this name ("ui/panel.vantrok"), or null.
    AssetBundle* FindBundle(std::string_view name) const;
    std::vector<AssetBundle*> LoadedBundles() const;

    // The built-in resources folder: the asset at path (without extension, "config/us") of the
    // given type (any type when null), loaded once and kept; null when there is none.
    Object* LoadResource(std::string_view path, const TypeInfo* type = nullptr);
    // Frees one loose asset (not a GameObject template, which Destroy handles).
    void UnloadAsset(Object* asset);
    // Frees every loaded asset that no object in a loaded scene refers to, directly or through
    // other assets (a sprite's texture, a material's textures, a template's references). Returns
    // how many were freed. Assets that only scripts hold are freed too; bundle manifests, which
    // only code reads, stay.
    int UnloadUnusedAssets();

    // Takes an asset made at run time (a material instance, a mesh built by code). It is loose,
    // as if loaded from no bundle: Destroy, UnloadUnusedAssets or the system's end frees it.
    Object* Keep(std::unique_ptr<Object> asset);
    // Frees an asset this system owns (Destroy on an asset ends here); false when it owns none.
    bool Free(const Object* asset);
    // Decoded asset of an entry, owned by the system and remembered by `bundle`.
    Object* LoadEntry(AssetBundle& bundle, const BundleEntryInfo& entry);
    // Closes a bundle; with destroyAssets, the assets loaded from it go too.
    void Close(AssetBundle& bundle, bool destroyAssets);
    // Number of assets loaded and not yet freed.
    size_t LoadedAssetCount() const { return m_assets.size(); }

private:
    struct OwnedAsset {
        std::unique_ptr<Object> object;
        ObjectHandle bundle; // the open bundle it came from, null when loose
        std::string resourceKey;
    };
    Object* Own(std::unique_ptr<Object> object, ObjectHandle bundle, std::string resourceKey);
    // LoadResource for a reference from another resource: fails with "no such resource" or,
    // on a reference back to a resource being decoded, with the cycle.
    Result<Object*> ResolveResource(std::string_view path, const TypeInfo* type);
    // {"asset": name} inside bundle assets: "<bundle name>/<entry name>" of an open bundle.
    Result<Object*> ResolveBundleReference(std::string_view name, const TypeInfo* wanted);
    Result<std::vector<uint8_t>> ReadResourceFile(const std::string& relative) const;
    std::vector<std::string> ListResourceFolder(const std::string& folder) const;

    AssetSystem* m_previous = nullptr;
    BundleCache m_cache;
    WebClient* m_web = nullptr;
    std::string m_resourcesRoot;
    std::unique_ptr<ZipReader> m_resourcesArchive;
    std::string m_resourcesPrefix;                              // inside the archive, ending in "/"
    std::map<uint64_t, std::unique_ptr<AssetBundle>> m_bundles; // by packed handle
    std::map<uint64_t, OwnedAsset> m_assets;                    // by packed handle
    std::map<std::string, ObjectHandle> m_resources;            // "path\nkind" -> asset
    // Assets being decoded ("<bundle>/<entry>", "Resources/<path>\n<kind>"): a reference back to
    // one of them is a cycle, refused instead of decoding it again and again.
    std::set<std::string> m_decoding;
};

// The engine's part of a full memory clean-up: garbage collection (engine/core/memory.h), then
// the current AssetSystem's UnloadUnusedAssets (none when no system runs).
struct MemoryCleanup {
    size_t collected = 0;
    int assetsFreed = 0;
};
MemoryCleanup CleanUpMemory();

// Hands an asset made at run time to the current AssetSystem; null (logged) when none runs.
Object* KeepAssetUntyped(std::unique_ptr<Object> asset);
template <typename T>
T* KeepAsset(std::unique_ptr<T> asset) {
    return static_cast<T*>(KeepAssetUntyped(std::move(asset)));
}

// The cache of downloaded bundles of the current AssetSystem.
class DownloadCache {
public:
    // Removes every cached bundle; false (logged) when the cache could not be removed.
    static bool ClearCache();
};

// The built-in resources folder of the current AssetSystem.
class Resources {
public:
    static Object* Load(std::string_view path, const TypeInfo* type = nullptr);
    template <typename T>
    static T* Load(std::string_view path) {
        return static_cast<T*>(Load(path, &T::StaticType()));
    }
    static void UnloadAsset(Object* asset);
    static int UnloadUnusedAssets();
};

} // namespace engine
