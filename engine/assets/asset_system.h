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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/bundle_cache.h"
#include "engine/assets/bundle_file.h"
#include "engine/async_operation.h"
#include "engine/core/object.h"

namespace engine {

class AssetBundle;
class GameObject;
class WebClient;
class WebRequest;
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
    // LoadResource, which names a reference cycle in *cycle when it meets one.
    Object* LoadResource(std::string_view path, const TypeInfo* type, std::string* cycle);
    // {"asset": name} inside bundle assets: "<bundle name>/<entry name>" of an open bundle.
    Object* ResolveBundleReference(std::string_view name, const TypeInfo* wanted,
                                   std::string* error);
    std::optional<std::vector<uint8_t>> ReadResourceFile(const std::string& relative,
                                                         std::string* error) const;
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

// An open bundle. Its assets are decoded the first time they are asked for and then shared.
class AssetBundle final : public Object {
    VANTROK_OBJECT(AssetBundle, Object)
    AssetBundle() = default;
    AssetBundle(std::shared_ptr<const BundleFile> file, std::string source);
    ~AssetBundle() override;

    // Through the current AssetSystem. Null with one logged error when the file cannot be opened.
    static AssetBundle* LoadFromFile(const std::string& path);
    static std::shared_ptr<class AssetBundleCreateRequest> LoadFromFileAsync(std::string path);
    // Fetches url (no cache) and opens the bundle from the bytes.
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromUrlAsync(std::string url);
    // Opens the cached copy under hash, or fetches url, checks it against hash and crc (0: no
    // CRC test), caches and opens it. A zero hash bypasses the cache.
    static std::shared_ptr<AssetBundleCreateRequest>
    LoadFromCacheOrDownload(std::string url, Hash128 hash, uint32_t crc = 0);
    // Every open bundle of the current system.
    static std::vector<AssetBundle*> GetAllLoadedAssetBundles();
    // Closes every open bundle of the current system, freeing their assets when asked.
    static void UnloadAllAssetBundles(bool unloadAllObjects);

    // The bundle's own name ("ui/panel.vantrok"); its source path or URL when it has none.
    const std::string& bundleName() const;
    const std::string& source() const { return m_source; }
    const BundleFile& file() const { return *m_file; }
    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(std::string_view name) const { return m_file->Find(name) != nullptr; }

    // The named asset when it is of the given type (any type when null); null otherwise or when
    // the bundle has no such asset.
    Object* LoadAsset(std::string_view name, const TypeInfo* type = nullptr);
    template <typename T>
    T* LoadAsset(std::string_view name) {
        return static_cast<T*>(LoadAsset(name, &T::StaticType()));
    }
    // The same, finished on a later frame.
    std::shared_ptr<class AssetBundleRequest> LoadAssetAsync(std::string name,
                                                             const TypeInfo* type = nullptr);
    // Closes the bundle; with unloadAllLoadedObjects the assets loaded from it are freed too
    // (objects instantiated from its templates stay; their references to its assets go null).
    void Unload(bool unloadAllLoadedObjects);

    // Assets decoded from this bundle so far, by entry name.
    const std::map<std::string, ObjectHandle, std::less<>>& loaded() const { return m_loaded; }

protected:
    void OnDestroyRequested() override;

private:
    friend class AssetSystem;
    std::shared_ptr<const BundleFile> m_file;
    std::string m_source;
    std::map<std::string, ObjectHandle, std::less<>> m_loaded;
    AssetSystem* m_system = nullptr;
};

// A bundle being opened. Done on a frame after the one that asked (the work of a local open
// happens then); assetBundle() is null when the open failed.
class AssetBundleCreateRequest final : public AsyncOperation {
public:
    bool IsDone() const override;
    float Progress() const override;
    // Forces completion when asked early, as a synchronous open would.
    AssetBundle* assetBundle();
    const std::string& Error() const { return m_error; }

private:
    friend class AssetBundle;
    enum class Kind { File, Url, Cached };
    void Finish() const;

    Kind m_kind = Kind::File;
    std::string m_source;
    Hash128 m_hash;
    uint32_t m_crc = 0;
    int64_t m_frame = 0;
    std::shared_ptr<WebRequest> m_web;
    mutable std::shared_ptr<const BundleFile> m_cached; // the cached copy, opened when asked
    AssetSystem* m_system = nullptr;
    mutable bool m_done = false;
    mutable Ref<AssetBundle> m_bundle;
    mutable std::string m_error;
};

// An asset being loaded from a bundle, done on a later frame.
class AssetBundleRequest final : public AsyncOperation {
public:
    bool IsDone() const override;
    // Null when the bundle has no such asset of that type, or was closed meanwhile.
    Object* asset();

private:
    friend class AssetBundle;
    void Finish() const;
    Ref<AssetBundle> m_bundle;
    std::string m_name;
    const TypeInfo* m_type = nullptr;
    int64_t m_frame = 0;
    mutable bool m_done = false;
    mutable ObjectHandle m_asset;
};

// The cache of downloaded bundles of the current AssetSystem.
class Caching {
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
