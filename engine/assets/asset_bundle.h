#pragma once
// Open bundles and the requests that open them and load their assets, all through the current
// AssetSystem, which owns every open bundle and every asset loaded from one.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/bundle_file.h"
#include "engine/assets/hash128.h"
#include "engine/core/object.h"
#include "engine/pending_operation.h"

namespace engine {

class AssetSystem;
class WebRequest;

// An open bundle. Its assets are decoded the first time they are asked for and then shared.
class AssetBundle final : public Object {
    VANTROK_OBJECT(AssetBundle, Object)
    AssetBundle() = default;
    AssetBundle(std::shared_ptr<const BundleFile> file, std::string source);
    ~AssetBundle() override;

    // Through the current AssetSystem. Null with one logged error when the file cannot be opened.
    static AssetBundle* LoadFromFile(const std::string& path);
    static std::shared_ptr<class BundleOpenRequest> LoadFromFileAsync(std::string path);
    // Fetches url (no cache) and opens the bundle from the bytes.
    static std::shared_ptr<BundleOpenRequest> LoadFromUrlAsync(std::string url);
    // Opens the cached copy under hash, or fetches url, checks it against hash and crc (0: no
    // CRC test), caches and opens it. A zero hash bypasses the cache.
    static std::shared_ptr<BundleOpenRequest> LoadFromCacheOrDownload(std::string url, Hash128 hash,
                                                                      uint32_t crc = 0);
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
    std::shared_ptr<class AssetLoadRequest> LoadAssetAsync(std::string name,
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
class BundleOpenRequest final : public PendingOperation {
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
class AssetLoadRequest final : public PendingOperation {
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

} // namespace engine
