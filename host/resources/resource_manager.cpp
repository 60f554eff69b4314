/*
 * Opens asset bundles and loads assets from them along two paths that share the tables of open
 * bundles. The queued path keeps a request list per bundle, served by one routine that opens the
 * bundle and its dependencies, loads the assets and runs the callbacks. The immediate path does
 * the same inside the call. Initialize should come first, since its manifest supplies bundle
 * names, hashes and dependencies. Served requests raise a bundle's reference count and unloading
 * lowers it, closing the bundle once the count falls below one.
 */
#include "host/resources/resource_manager.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <utility>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "host/core/manager_name.h"
#include "host/scripthost/util.h"

namespace host {

VANTROK_REGISTER_TYPE(ResourceManager) {}

namespace {

constexpr std::string_view kExtension = ".vantrok";
constexpr std::string_view kManifestBundle = "StreamingAssets";
constexpr std::string_view kManifestAsset = "AssetBundleManifest";

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// For example "ui/main.vantrok" gives "main.vantrok"; a name without a slash comes back whole.
std::string FileNameOf(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Gives at least one piece, so callers may use front() without a check. Empty pieces are kept:
// "a..b" split at '.' gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        // With no separator left, at is npos and the length is huge; substr cuts it to the end of
        // the text.
        pieces.push_back(text.substr(start, at - start));
        if (at == std::string::npos) {
            return pieces;
        }
        start = at + 1;
    }
}

// Runs a callback of a queued request; an error in it is logged, never left to unwind the
// routine that serves the queue.
template <typename F>
void RunCallback(const std::string& bundleName, F&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        engine::Log::Error("Failed to deliver assets of '{}': {}", bundleName, error.what());
    }
}

// Runs its action when it goes out of scope, also when the routine holding it is stopped and its
// frame destroyed.
template <typename F>
class OnExit {
public:
    explicit OnExit(F action) : m_action(std::move(action)) {}
    ~OnExit() { m_action(); }
    // A copy would run the action a second time.
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F m_action;
};

} // namespace

ResourceManager::ResourceManager() = default;

std::string ResourceManager::DataFile(const std::string& name) {
    return Util::DataPath() + name;
}

void ResourceManager::Initialize(const std::string& manifestName, std::function<void()> initOK) {
    bundles.clear();
    bundlesDependencies.clear();
    // Bundles opened before stay known to the immediate path.
    for (const auto& [name, info] : m_LoadedAssetBundles) {
        bundles[name] = info.m_AssetBundle;
    }
    if (!engine::IsRegularFile(DataFile(std::string(kManifestBundle)))) {
        engine::Log::Warning("ResourceManager: no bundle manifest at '{}'; going on without one.",
                             DataFile(std::string(kManifestBundle)));
        // Without a manifest initOK runs before Initialize returns; otherwise it runs later, from
        // the request's callback.
        if (initOK) {
            initOK();
        }
        return;
    }
    m_BaseDownloadingURL = Util::GetRelativePath();
    // The callback can outlive the manager, so it holds a Ref and tests it instead of capturing
    // this.
    engine::Ref<ResourceManager> self(this);
    LoadAsset(
        &engine::AssetBundleManifest::StaticType(), manifestName, {std::string(kManifestAsset)},
        [self, initOK](const std::vector<engine::Object*>& assets) {
            if (ResourceManager* manager = self.Get(); manager != nullptr && !assets.empty()) {
                auto* loaded = engine::Cast<engine::AssetBundleManifest>(assets.front());
                // Both references are set because each path reads its own: OnLoadAssetBundle uses
                // m_AssetBundleManifest, while LoadDependencies and RemapVariantName use manifest.
                // m_AllManifest serves the name lookup in GetRealAssetPath.
                manager->m_AssetBundleManifest = loaded;
                manager->manifest = loaded;
                manager->m_AllManifest =
                    loaded ? loaded->GetAllAssetBundles() : std::vector<std::string>{};
            }
            if (initOK) {
                initOK();
            }
        },
        {});
}

std::string ResourceManager::GetTotalMemory() {
    return GetTotalMemoryFrom("/proc/meminfo");
}

// Only the first line is looked at. "MemTotal: 16384000 kB" gives "16384"; a missing file, a line
// without the label or a number beyond int32_t falls back to the engine's figure.
std::string ResourceManager::GetTotalMemoryFrom(const std::string& meminfoPath) {
    std::ifstream file(meminfoPath);
    std::string line;
    if (file && std::getline(file, line)) {
        size_t at = line.find("MemTotal:");
        std::smatch match;
        std::string rest = at == std::string::npos ? std::string() : line.substr(at);
        if (at != std::string::npos && std::regex_search(rest, match, std::regex("(\\d+)"))) {
            const std::string digits = match[1].str();
            int32_t kilobytes = 0;
            auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), kilobytes);
            // On overflow from_chars reports an error, so an oversized number is not used cut
            // short.
            if (error == std::errc() && end == digits.data() + digits.size()) {
                return std::to_string(kilobytes / 1000);
            }
        }
    }
    return std::to_string(engine::Application::systemMemorySize());
}

void ResourceManager::LoadPrefab(const std::string& abName, const std::string& assetName,
                                 AssetsCallback func) {
    LoadAsset(&engine::GameObject::StaticType(), abName, {assetName}, std::move(func), {});
}

void ResourceManager::LoadPrefab(const std::string& abName,
                                 const std::vector<std::string>& assetNames, AssetsCallback func) {
    LoadAsset(&engine::GameObject::StaticType(), abName, assetNames, std::move(func), {});
}

void ResourceManager::LoadPrefab(const std::string& abName,
                                 const std::vector<std::string>& assetNames,
                                 script::LuaFunction func) {
    LoadAsset(&engine::GameObject::StaticType(), abName, assetNames, {}, std::move(func));
}

// Turns a caller's bundle name into the key used by the queues and tables. "UI/Main" becomes
// "ui/main.vantrok" and is returned without a manifest check; "Main" becomes "main.vantrok" and is
// matched against the file names in the manifest, giving for instance "ui/main.vantrok". The first
// match wins, and no match throws.
std::string ResourceManager::GetRealAssetPath(const std::string& abName) const {
    // The manifest bundle is exempt: it has to load while m_AllManifest is still empty, and its
    // name is used without the extension.
    if (abName == kManifestBundle) {
        return abName;
    }
    std::string name = Lower(abName);
    if (!name.ends_with(kExtension)) {
        name += kExtension;
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    for (const std::string& entry : m_AllManifest) {
        if (FileNameOf(entry) == name) {
            return entry;
        }
    }
    std::string message = "GetRealAssetPath Error:>>" + name;
    engine::Log::Error(message);
    throw std::runtime_error(message);
}

void ResourceManager::LoadAsset(const engine::TypeInfo* type, const std::string& abName,
                                const std::vector<std::string>& assetNames,
                                AssetsCallback sharpFunc, script::LuaFunction luaFunc) {
    // An unknown name throws here, before anything is queued.
    std::string name = GetRealAssetPath(abName);
    LoadAssetRequest request{type, assetNames, std::move(luaFunc), std::move(sharpFunc)};
    // A queue in the map means a routine is already serving that bundle, so the request just joins
    // it. Starting a second routine would have two of them working through the same list.
    if (auto queue = m_LoadRequests.find(name); queue != m_LoadRequests.end()) {
        queue->second.push_back(std::move(request));
        return;
    }
    // The request goes in before the routine starts, because OnLoadAsset reads the front of the
    // queue.
    m_LoadRequests[name].push_back(std::move(request));
    if (!StartCoroutine(OnLoadAsset(name))) {
        m_LoadRequests.erase(name); // nobody would serve it
    }
}

// Serves one bundle's queue from its first request until none is left. The name is taken by value,
// since the routine runs on after the caller's string may be gone.
engine::Routine ResourceManager::OnLoadAsset(std::string abName) {
    // The queue ends with its routine, also with one stopped early (its object left the active
    // hierarchy): a queue left behind would take every later request for the bundle and serve
    // none.
    engine::Ref<ResourceManager> self(this);
    OnExit dropQueue([self, abName] {
        if (ResourceManager* manager = self.Get()) {
            manager->m_LoadRequests.erase(abName);
        }
    });
    // Drops an entry whose bundle object no longer exists, so that contains() below means the
    // bundle is really open.
    ForgetClosedBundle(abName);
    if (!m_LoadedAssetBundles.contains(abName)) {
        if (auto opening = m_openingDependencies.find(abName);
            opening != m_openingDependencies.end()) {
            // Another routine is already opening this bundle as a dependency; waiting for it
            // avoids opening the same bundle twice.
            co_await engine::WaitForRoutine{opening->second};
        } else {
            // The first request's type decides how the bundle is opened: the manifest type selects
            // the plain URL load.
            const engine::TypeInfo* type = m_LoadRequests[abName].front().assetType;
            co_await OnLoadAssetBundle(abName, type);
        }
        // The bundle did not open. The routine ends here and dropQueue discards the waiting
        // requests, whose callbacks are not run.
        if (!m_LoadedAssetBundles.contains(abName)) {
            co_return;
        }
    }
    // The queue's length is read afresh each time: requests that arrive while this routine
    // waits join the queue and are served here, in arrival order.
    for (size_t index = 0;; ++index) {
        // The queue is looked up again on each pass because waits and callbacks can change the map
        // or grow the vector. A served request keeps its slot, emptied by the move below, so index
        // 1 still means the second request.
        auto queue = m_LoadRequests.find(abName);
        if (queue == m_LoadRequests.end() || index >= queue->second.size()) {
            break;
        }
        // Type and names are copied out, as a reference into the vector could dangle when a
        // request arrives during a wait.
        const engine::TypeInfo* type = queue->second[index].assetType;
        const std::vector<std::string> names = queue->second[index].assetNames;
        // Assets are held as handles across the waits and resolved at the end, since an object
        // loaded early may be destroyed while a later one is loading.
        std::vector<engine::ObjectHandle> results;
        if (names.empty()) {
            // No asset to wait for: still never call back inside the call that asked.
            co_await engine::NextFrame{};
        }
        for (const std::string& assetName : names) {
            // Looked up for each asset, because the bundle may have closed during the previous
            // wait.
            auto info = m_LoadedAssetBundles.find(abName);
            engine::AssetBundle* bundle =
                info == m_LoadedAssetBundles.end() ? nullptr : info->second.m_AssetBundle.Get();
            if (bundle == nullptr) {
                // An empty handle fills the place, so results[i] still belongs to names[i].
                results.push_back({});
                continue;
            }
            auto load = bundle->LoadAssetAsync(assetName, type);
            co_await load;
            engine::Object* asset = load->asset();
            results.push_back(asset ? asset->Handle() : engine::ObjectHandle{});
        }
        std::vector<engine::Object*> assets;
        for (engine::ObjectHandle handle : results) {
            assets.push_back(engine::ResolveObject(handle));
        }
        // Callbacks may add to the queue; take the request out of it first.
        LoadAssetRequest request = std::move(m_LoadRequests[abName][index]);
        if (request.sharpFunc) {
            RunCallback(abName, [&] { request.sharpFunc(assets); });
            // Frees what the callback captured before the script function runs.
            request.sharpFunc = nullptr;
        }
        // self is tested because the callback above may have destroyed the manager.
        if (request.luaFunc && self) {
            // The script function receives only the first asset, or null for an empty request. It
            // is resolved again because the callback above may have destroyed it.
            engine::Object* first = results.empty() ? nullptr : engine::ResolveObject(results[0]);
            RunCallback(abName, [&] { request.luaFunc.Call(first); });
            request.luaFunc.Dispose();
        }
        // A callback may have destroyed this manager at once (DestroyImmediate from a script).
        if (!self) {
            co_return;
        }
        if (auto info = m_LoadedAssetBundles.find(abName); info != m_LoadedAssetBundles.end()) {
            // A request counts once however many assets it names: one for three assets adds 1, and
            // one UnloadAssetBundle call takes it back.
            ++info->second.m_ReferencedCount;
        }
    }
}

// Opens one bundle after its dependencies and enters it in both tables; on failure neither table
// changes, and callers find that out by looking there. Dependencies are opened by further runs of
// this same routine, one after another.
engine::Routine ResourceManager::OnLoadAssetBundle(std::string abName,
                                                   const engine::TypeInfo* type) {
    std::string url = m_BaseDownloadingURL + abName;
    std::shared_ptr<engine::BundleOpenRequest> request;
    // The manifest is itself the source of hashes and dependencies, so it is loaded without
    // either.
    if (type == &engine::AssetBundleManifest::StaticType()) {
        request = engine::AssetBundle::LoadFromUrlAsync(url);
    } else {
        engine::AssetBundleManifest* known = m_AssetBundleManifest.Get();
        std::vector<std::string> dependencies =
            known ? known->GetAllDependencies(abName) : std::vector<std::string>{};
        if (!dependencies.empty()) {
            // emplace keeps a list recorded earlier; UnloadAssetBundle uses it to release the
            // dependencies.
            m_Dependencies.emplace(abName, dependencies);
            for (const std::string& dependency : dependencies) {
                // A dependency closed behind the manager's back has to be opened again instead of
                // being counted as loaded.
                ForgetClosedBundle(dependency);
                if (auto info = m_LoadedAssetBundles.find(dependency);
                    info != m_LoadedAssetBundles.end()) {
                    ++info->second.m_ReferencedCount;
                } else if (!m_LoadRequests.contains(dependency)) {
                    if (auto opening = m_openingDependencies.find(dependency);
                        opening != m_openingDependencies.end()) {
                        co_await engine::WaitForRoutine{opening->second};
                        // The wait can end without an open bundle, so the count is raised only if
                        // the entry is there.
                        if (auto opened = m_LoadedAssetBundles.find(dependency);
                            opened != m_LoadedAssetBundles.end()) {
                            ++opened->second.m_ReferencedCount;
                        }
                    } else {
                        engine::RoutineId id = StartCoroutine(OnLoadAssetBundle(dependency, type));
                        // Published before the wait, so that other routines needing this
                        // dependency wait on the same id instead of starting another open.
                        m_openingDependencies[dependency] = id;
                        // Forgotten also when this routine is stopped: a stale entry would make
                        // every later routine wait on an open that no longer runs.
                        OnExit forget([self = engine::Ref<ResourceManager>(this), dependency] {
                            if (ResourceManager* manager = self.Get()) {
                                manager->m_openingDependencies.erase(dependency);
                            }
                        });
                        co_await engine::WaitForRoutine{id};
                    }
                }
            }
        }
        // Without a manifest the hash stays at its default value.
        engine::Hash128 hash = known ? known->GetAssetBundleHash(abName) : engine::Hash128{};
        request = engine::AssetBundle::LoadFromCacheOrDownload(url, hash, 0);
    }
    co_await request;
    engine::AssetBundle* bundle = request->assetBundle();
    if (bundle == nullptr) {
        co_return;
    }
    // The count starts at 0; OnLoadAsset raises it once a request has been served.
    m_LoadedAssetBundles[abName] = AssetBundleInfo{bundle, 0};
    bundles[abName] = bundle;
}

// Clears both tables together, and only when the entry exists but its bundle object is gone; an
// open bundle is left alone.
void ResourceManager::ForgetClosedBundle(const std::string& name) {
    auto info = m_LoadedAssetBundles.find(name);
    if (info != m_LoadedAssetBundles.end() && !info->second.m_AssetBundle) {
        m_LoadedAssetBundles.erase(info);
        bundles.erase(name);
    }
}

// The immediate path: opens the bundle and its dependencies before returning, or returns null.
// Unlike GetRealAssetPath it only appends the extension, so the caller must pass the path in the
// right case and with its folder.
engine::AssetBundle* ResourceManager::LoadAssetBundle(const std::string& abname) {
    std::string name = abname.ends_with(kExtension) ? abname : abname + std::string(kExtension);
    if (auto open = bundles.find(name); open != bundles.end() && open->second) {
        return open->second.Get();
    }
    LoadDependencies(name);
    // Loading the dependencies may have opened this very bundle. If A and B depend on each other,
    // loading A loads B, which loads A again; A's dependencies are already marked, so the inner
    // call opens A, and the outer call finds it here.
    if (auto open = bundles.find(name); open != bundles.end() && open->second) {
        return open->second.Get();
    }
    engine::AssetBundle* bundle = engine::AssetBundle::LoadFromFile(DataFile(name));
    if (bundle != nullptr) {
        bundles[name] = bundle;
        m_LoadedAssetBundles[name] = AssetBundleInfo{bundle, 0};
    }
    return bundle;
}

// Opens the dependencies of one bundle, recursively through LoadAssetBundle. bundlesDependencies
// marks the bundles already visited, and only the presence of the key counts.
void ResourceManager::LoadDependencies(const std::string& assetBundleName) {
    if (bundlesDependencies.contains(assetBundleName)) {
        return;
    }
    // Marked before the recursion; otherwise two bundles that depend on each other would recurse
    // without end.
    bundlesDependencies[assetBundleName] = "true";
    engine::AssetBundleManifest* known = manifest.Get();
    if (known == nullptr) {
        engine::Log::Error(
            "Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()");
        return;
    }
    std::vector<std::string> dependencies = known->GetAllDependencies(assetBundleName);
    if (dependencies.empty()) {
        return;
    }
    // Names are remapped before loading and recording, so m_Dependencies lists the variants
    // actually opened and unloading finds them.
    for (std::string& dependency : dependencies) {
        dependency = RemapVariantName(dependency);
    }
    for (const std::string& dependency : dependencies) {
        LoadAssetBundle(dependency);
    }
    m_Dependencies.emplace(assetBundleName, dependencies);
}

// Picks the variant of a bundle that stands earliest in m_Variants. With m_Variants "hd", "sd" and
// both "ui.hd.vantrok" and "ui.sd.vantrok" in the manifest, "ui.sd.vantrok" splits to base "ui"
// and the result is "ui.hd.vantrok", as "hd" is at position 0.
std::string ResourceManager::RemapVariantName(const std::string& assetBundleName) const {
    engine::AssetBundleManifest* known = manifest.Get();
    if (known == nullptr) {
        return assetBundleName;
    }
    std::vector<std::string> variants = known->GetAllAssetBundlesWithVariant();
    // A bundle that is not listed as a variant keeps its name.
    if (std::find(variants.begin(), variants.end(), assetBundleName) == variants.end()) {
        return assetBundleName;
    }
    std::string base = Split(assetBundleName, '.').front();
    // Larger than any position, so the first usable variant is accepted.
    size_t bestFit = SIZE_MAX;
    int bestIndex = -1;
    for (size_t i = 0; i < variants.size(); ++i) {
        std::vector<std::string> pieces = Split(variants[i], '.');
        // The second piece is the variant name, so an entry without one cannot match.
        if (pieces.front() != base || pieces.size() < 2) {
            continue;
        }
        auto found = std::find(m_Variants.begin(), m_Variants.end(), pieces[1]);
        if (found == m_Variants.end()) {
            continue;
        }
        size_t position = static_cast<size_t>(found - m_Variants.begin());
        // The strict comparison keeps the earlier manifest entry when two have the same variant.
        if (position < bestFit) {
            bestFit = position;
            bestIndex = static_cast<int>(i);
        }
    }
    // With no variant of this base in m_Variants, the requested name is used.
    return bestIndex >= 0 ? variants[static_cast<size_t>(bestIndex)] : assetBundleName;
}

engine::Object* ResourceManager::LoadPrefabSync(const std::string& abName,
                                                const std::string& assetName) {
    return LoadAssetSync(nullptr, abName, assetName);
}

engine::Object* ResourceManager::LoadAssetSync(const engine::TypeInfo* type,
                                               const std::string& abName,
                                               const std::string& assetName) {
    engine::AssetBundle* bundle = LoadAssetBundle(abName);
    // The visited marks last for one load. If they stayed, a dependency unloaded in the meantime
    // would not be reopened by a later call. They are cleared before the throw, so a failed load
    // leaves none behind.
    bundlesDependencies.clear();
    if (bundle == nullptr) {
        throw std::runtime_error("Failed to load '" + assetName + "' from bundle '" + abName +
                                 "': the bundle cannot be opened.");
    }
    return bundle->LoadAsset(assetName, type);
}

void ResourceManager::LoadPrefabAsync(const std::string& abName, const std::string& assetName,
                                      const script::LuaFunction& func) {
    LoadAssetAsync(nullptr, abName, assetName, func);
}

// Despite its name this finishes inside the call: the bundle opens, the asset loads and func runs
// before it returns. It uses no request queue, and a bundle that cannot be opened throws without
// calling func.
void ResourceManager::LoadAssetAsync(const engine::TypeInfo* type, const std::string& abName,
                                     const std::string& assetName,
                                     const script::LuaFunction& func) {
    engine::AssetBundle* bundle = LoadAssetBundle(abName);
    if (bundle == nullptr) {
        throw std::runtime_error("Failed to load '" + assetName + "' from bundle '" + abName +
                                 "': the bundle cannot be opened.");
    }
    func.Call(bundle->LoadAsset(assetName, type));
}

engine::Object* ResourceManager::LoadPrefabSyncByResource(const std::string& abName,
                                                          const std::string& assetName) {
    return LoadAssetSyncByResources(nullptr, abName + "/" + assetName);
}

engine::Object* ResourceManager::LoadAssetSyncByResources(const engine::TypeInfo* type,
                                                          const std::string& path) {
    // Loaded without a type and checked afterwards, so an asset of another type gives null; a null
    // type accepts whatever was found.
    engine::Object* asset = engine::Resources::Load(path, nullptr);
    return asset != nullptr && (type == nullptr || asset->IsA(*type)) ? asset : nullptr;
}

void ResourceManager::unloadResourcesAssets() {
    for (const auto& asset : resourcesAssetsList) {
        engine::Resources::UnloadAsset(asset.Get());
    }
}

bool ResourceManager::checkBundleFileExist(const std::string& bundleFile) const {
    return engine::IsRegularFile(DataFile(bundleFile));
}

// Gives back one reference to the bundle and one to each recorded dependency. A name the manifest
// cannot resolve throws from GetRealAssetPath.
void ResourceManager::UnloadAssetBundle(const std::string& abName, bool isThorough) {
    std::string name = GetRealAssetPath(abName);
    UnloadAssetBundleInternal(name, isThorough);
    if (auto recorded = m_Dependencies.find(name); recorded != m_Dependencies.end()) {
        std::vector<std::string> dependencies = recorded->second;
        for (const std::string& dependency : dependencies) {
            UnloadAssetBundleInternal(dependency, isThorough);
        }
        // With the record gone, another unload of this bundle leaves the dependencies alone until
        // a later load records them again.
        m_Dependencies.erase(name);
    }
}

void ResourceManager::UnloadAssetBundleInternal(const std::string& bundleName, bool isThorough) {
    // A bundle stays open when its file name occurs within the text of shouldNotUnloadBundle, or
    // when its path contains "uitexture". The count is not touched for these.
    if (shouldNotUnloadBundle.find(FileNameOf(bundleName)) != std::string::npos ||
        bundleName.find("uitexture") != std::string::npos) {
        return;
    }
    auto info = m_LoadedAssetBundles.find(bundleName);
    if (info == m_LoadedAssetBundles.end()) {
        return;
    }
    // After two served requests the count is 2: the first unload leaves 1 and returns, the second
    // reaches 0 and goes on. A bundle opened by the immediate path starts at 0, so its first
    // unload already goes on.
    if (--info->second.m_ReferencedCount >= 1) {
        return;
    }
    // The queue's routine still loads from this bundle, so it is not closed under it.
    if (m_LoadRequests.contains(bundleName)) {
        engine::Log::Error(bundleName + "is Async Loading,  can't be unload!");
        return;
    }
    // The bundle object may already be gone; the table entries are removed either way.
    if (engine::AssetBundle* bundle = info->second.m_AssetBundle.Get()) {
        bundle->Unload(isThorough);
    }
    m_LoadedAssetBundles.erase(info);
    bundles.erase(bundleName);
    engine::Log::Info(bundleName + " has been unloaded successfully");
}

void ResourceManager::OnDestroy() {
    manifest.Reset();
    engine::Log::Info("~ResourceManager was destroy!");
}

// Base's accessor lives beside the manager it returns.
ResourceManager* Base::ResManager() {
    return Cached(m_ResMgr, ManagerName::Resource);
}

} // namespace host
