#pragma once
// The named manager "ResourceManager": every asset bundle the host opens, and how scripts get
// templates and other assets out of them.
//
// Two loading paths share one set of tables:
//   queued     LoadPrefab / LoadAsset: staged routines, dependencies first, one reference
//              counted per served request, callbacks once the assets are ready;
//   immediate  LoadPrefabSync / LoadPrefabAsync / LoadAssetBundle: the bundle and its
//              dependencies are opened from their files before the call returns.
// Bundles are closed by reference count, except those the protection list names or whose path
// holds "uitexture".
//
// Choices where the behaviour is open:
//   - Initialize without a manifest file under the data directory logs a warning and calls
//     initOK, so the launch goes on; the manager then has no manifest.
//   - A callback that raises an error while a queue is served is logged; its request still
//     counts as served, and the routine goes on with the rest of the queue, so the queue always
//     ends with its routine.
//   - A routine stopped before it ends (the manager's object left the active hierarchy) drops its
//     queue, as a bundle that cannot be opened does, so later requests start afresh.
//   - A script request that names no assets calls its script function with nil.
//   - Two queued routines that need the same unopened dependency share one open: the second
//     waits for it and then counts one reference, as it would had the bundle been open.
//   - A second Initialize rebuilds `bundles` from the bundles still open, so the immediate path
//     keeps knowing them.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/assets/asset_system.h"
#include "engine/assets/asset_types.h"
#include "engine/core/routine.h"
#include "host/core/base.h"
#include "script/lua_ref.h"

namespace host {

class ResourceManager : public Manager {
    VANTROK_OBJECT(ResourceManager, Manager)
public:
    using AssetsCallback = std::function<void(const std::vector<engine::Object*>&)>;

    struct AssetBundleInfo {
        engine::Ref<engine::AssetBundle> m_AssetBundle;
        int32_t m_ReferencedCount = 0;
    };

    struct LoadAssetRequest {
        const engine::TypeInfo* assetType = nullptr;
        std::vector<std::string> assetNames;
        script::LuaFunction luaFunc;
        AssetsCallback sharpFunc;
    };

    ResourceManager();

    // Loads the manifest bundle; calls initOK once the manifest is in place.
    void Initialize(const std::string& manifestName, std::function<void()> initOK);
    // Total device memory in megabytes, as decimal digits.
    static std::string GetTotalMemory();
    // The same from a meminfo file (for tests); the engine's figure when it cannot be read.
    static std::string GetTotalMemoryFrom(const std::string& meminfoPath);

    void LoadPrefab(const std::string& abName, const std::string& assetName, AssetsCallback func);
    void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                    AssetsCallback func);
    void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                    script::LuaFunction func);
    void UnloadAssetBundle(const std::string& abName, bool isThorough = false);
    engine::Object* LoadPrefabSync(const std::string& abName, const std::string& assetName);
    void LoadPrefabAsync(const std::string& abName, const std::string& assetName,
                         const script::LuaFunction& func);
    engine::AssetBundle* LoadAssetBundle(const std::string& abname);
    engine::Object* LoadPrefabSyncByResource(const std::string& abName,
                                             const std::string& assetName);
    void unloadResourcesAssets();
    void setShouldNotUnloadBundle(const std::string& value) { shouldNotUnloadBundle = value; }
    bool checkBundleFileExist(const std::string& bundleFile) const;

    // The generic forms: any asset type (null: any).
    void LoadAsset(const engine::TypeInfo* type, const std::string& abName,
                   const std::vector<std::string>& assetNames, AssetsCallback sharpFunc,
                   script::LuaFunction luaFunc);
    engine::Object* LoadAssetSync(const engine::TypeInfo* type, const std::string& abName,
                                  const std::string& assetName);
    void LoadAssetAsync(const engine::TypeInfo* type, const std::string& abName,
                        const std::string& assetName, const script::LuaFunction& func);
    engine::Object* LoadAssetSyncByResources(const engine::TypeInfo* type, const std::string& path);

    // A script's bundle name as the manifest spells it; throws (after logging) when a bare name
    // is not in the manifest.
    std::string GetRealAssetPath(const std::string& abName) const;
    std::string RemapVariantName(const std::string& assetBundleName) const;

    // What the tables hold, for the host and tests.
    const std::map<std::string, AssetBundleInfo>& LoadedAssetBundles() const {
        return m_LoadedAssetBundles;
    }
    const std::map<std::string, std::vector<std::string>>& Dependencies() const {
        return m_Dependencies;
    }
    bool IsLoading(const std::string& bundleName) const {
        return m_LoadRequests.contains(bundleName);
    }
    const std::map<std::string, engine::Ref<engine::AssetBundle>>& OpenBundles() const {
        return bundles;
    }
    const std::vector<std::string>& AllManifest() const { return m_AllManifest; }
    engine::AssetBundleManifest* Manifest() const { return manifest.Get(); }
    std::vector<std::string>& Variants() { return m_Variants; }

    void OnDestroy() override;

private:
    engine::Routine OnLoadAsset(std::string abName);
    engine::Routine OnLoadAssetBundle(std::string abName, const engine::TypeInfo* type);
    void LoadDependencies(const std::string& assetBundleName);
    void UnloadAssetBundleInternal(const std::string& bundleName, bool isThorough);
    // Drops the entries of a bundle that was closed through its own handle (scripts hold those
    // of the immediate path), so the queued path opens it again instead of serving nothing.
    void ForgetClosedBundle(const std::string& name);
    // The file at the data directory followed by name.
    static std::string DataFile(const std::string& name);

    std::string m_BaseDownloadingURL;
    std::vector<std::string> m_AllManifest;
    engine::Ref<engine::AssetBundleManifest> m_AssetBundleManifest;
    std::map<std::string, std::vector<std::string>> m_Dependencies;
    std::map<std::string, AssetBundleInfo> m_LoadedAssetBundles;
    std::map<std::string, std::deque<LoadAssetRequest>> m_LoadRequests;
    std::vector<engine::Ref<engine::Object>> resourcesAssetsList;
    std::vector<std::string> m_Variants;
    engine::Ref<engine::AssetBundleManifest> manifest;
    std::map<std::string, engine::Ref<engine::AssetBundle>> bundles;
    std::map<std::string, std::string> bundlesDependencies;
    std::string shouldNotUnloadBundle;
    // Dependency opens of the queued path under way, so two routines share one open.
    std::map<std::string, engine::RoutineId> m_openingDependencies;
};

} // namespace host
