/*
 * Owns the open bundles and the loaded assets, and finds, loads and frees them. Both tables are
 * keyed by packed object handle; other places keep handles that resolve to null once the object is
 * gone. A load looks for a live copy first, then reads the bytes, decodes them with a resolver
 * that may load further assets through the same system, and finally records the result. The set of
 * names being decoded stops references that lead back to themselves. Freeing takes an object out
 * of its table before destroying it, because destruction may call back in. Resources and the other
 * static calls go to the current system, which is the latest one constructed.
 */
#include "engine/assets/asset_system.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/assets/asset_decoders.h"
#include "engine/assets/asset_kinds.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/data_asset.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/memory.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/web/web_request.h"
#include "engine/zip/zip_reader.h"

namespace engine {

namespace {

// Systems nest: a new one takes this place and gives it back to the one before it when destroyed.
AssetSystem* g_current = nullptr;

// Every object handle that obj's fields hold.
void FieldReferences(const Object& object, std::vector<ObjectHandle>& out) {
    for (const FieldInfo* field : object.GetType().AllFields()) {
        if (field->kind != FieldKind::Object && field->kind != FieldKind::ObjectList) {
            continue;
        }
        FieldValue value = field->get(object);
        if (auto* one = std::get_if<ObjectHandle>(&value)) {
            out.push_back(*one);
        } else if (auto* many = std::get_if<std::vector<ObjectHandle>>(&value)) {
            out.insert(out.end(), many->begin(), many->end());
        }
    }
}

// Walks the object, its components and all its descendants, so a reference held deep in a
// hierarchy counts as much as one on the root.
void TreeReferences(const GameObject& root, std::vector<ObjectHandle>& out) {
    FieldReferences(root, out);
    for (const auto& component : root.components()) {
        FieldReferences(*component, out);
    }
    for (const auto& child : root.children()) {
        TreeReferences(*child, out);
    }
}

// What an asset itself refers to.
void AssetReferences(const Object& asset, std::vector<ObjectHandle>& out) {
    if (const auto* sprite = Cast<SpriteAsset>(&asset)) {
        if (sprite->texture()) {
            out.push_back(sprite->texture()->Handle());
        }
    } else if (const auto* material = Cast<Material>(&asset)) {
        for (const auto& [name, value] : material->properties()) {
            if (const auto* texture = std::get_if<Ref<Texture2D>>(&value)) {
                out.push_back(texture->Handle());
            }
        }
    } else if (const auto* tree = Cast<GameObject>(&asset)) {
        TreeReferences(*tree, out);
    }
}

// Marks an asset as being decoded for as long as it lives.
class DecodingMark {
public:
    DecodingMark(std::set<std::string>& decoding, std::string key)
        : m_decoding(decoding), m_key(std::move(key)) {
        m_decoding.insert(m_key);
    }
    ~DecodingMark() { m_decoding.erase(m_key); }
    // A copy would erase the key when it died, while the asset was still being decoded.
    DecodingMark(const DecodingMark&) = delete;
    DecodingMark& operator=(const DecodingMark&) = delete;

private:
    std::set<std::string>& m_decoding;
    std::string m_key;
};

constexpr std::string_view kCycle =
    "refers back to an asset that is being loaded (a reference cycle)";

} // namespace

// The previous system is saved in the initialiser list, before the body replaces it.
AssetSystem::AssetSystem(AssetSystemDef def)
    : m_previous(g_current),
      m_cache(def.cacheDir.empty()
                  ? (std::filesystem::temp_directory_path() / "vantrok-bundle-cache").string()
                  : def.cacheDir),
      m_web(def.web) {
    g_current = this;
    SetResourcesRoot(def.resourcesRoot);
}

AssetSystem::~AssetSystem() {
    // Bundles first: their assets' references into each other go null together.
    m_bundles.clear();
    m_assets.clear();
    // A system destroyed while a newer one is current leaves the newer one in place.
    if (g_current == this) {
        g_current = m_previous;
    }
}

AssetSystem* AssetSystem::Current() {
    return g_current;
}

// A client given at construction wins over the engine's. With neither the result is null, so
// callers must check it.
WebClient* AssetSystem::Web() const {
    if (m_web != nullptr) {
        return m_web;
    }
    Engine* engine = Engine::Current();
    return engine != nullptr ? &engine->Web() : nullptr;
}

// Accepts a plain folder or a folder inside an archive, written with '!'. "data.zip!/assets/res"
// opens "data.zip" and sets the prefix to "assets/res/". Assets loaded from the earlier root stay
// loaded.
void AssetSystem::SetResourcesRoot(std::string root) {
    m_resourcesRoot = std::move(root);
    m_resourcesArchive.reset();
    m_resourcesPrefix.clear();
    size_t bang = m_resourcesRoot.find('!');
    if (bang != std::string::npos) {
        std::string archive = m_resourcesRoot.substr(0, bang);
        std::string inside = m_resourcesRoot.substr(bang + 1);
        // Entry names are matched from their first character, so the slash after '!' has to go.
        while (inside.starts_with('/')) {
            inside.erase(0, 1);
        }
        if (auto opened = ZipReader::Open(archive)) {
            m_resourcesArchive = *std::move(opened);
        } else {
            Log::Error("Failed to open the resources folder '{}': {}.", m_resourcesRoot,
                       opened.error());
        }
        // The closing slash makes the prefix end at a folder, so "res" does not also match
        // "resources/a.png".
        m_resourcesPrefix = inside.empty() || inside.ends_with('/') ? inside : inside + "/";
    }
}

// Takes an opened file into the table of bundles. A second bundle with the same name is refused,
// because references find their bundle by name and could not tell the two apart.
AssetBundle* AssetSystem::Adopt(std::shared_ptr<const BundleFile> file, const std::string& source) {
    if (!file->Name().empty() && FindBundle(file->Name()) != nullptr) {
        Log::Error("Failed to open bundle '{}': a bundle named '{}' is already open.", source,
                   file->Name());
        return nullptr;
    }
    auto bundle = std::make_unique<AssetBundle>(std::move(file), source);
    // Until this is set the bundle can neither load assets nor unload itself.
    bundle->m_system = this;
    AssetBundle* raw = bundle.get();
    m_bundles.emplace(raw->Handle().Pack(), std::move(bundle));
    return raw;
}

AssetBundle* AssetSystem::OpenFile(const std::string& path) {
    auto file = BundleFile::OpenFile(path);
    if (!file) {
        Log::Error("Failed to open bundle '{}': {}.", path, file.error());
        return nullptr;
    }
    return Adopt(*std::move(file), path);
}

AssetBundle* AssetSystem::OpenBytes(std::vector<uint8_t> bytes, const std::string& source) {
    auto file =
        BundleFile::OpenBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
    if (!file) {
        Log::Error("Failed to open bundle '{}': {}.", source, file.error());
        return nullptr;
    }
    return Adopt(*std::move(file), source);
}

// Compares with bundleName(), so a bundle without a name of its own is found by its path or URL.
AssetBundle* AssetSystem::FindBundle(std::string_view name) const {
    for (const auto& [key, bundle] : m_bundles) {
        if (bundle->bundleName() == name) {
            return bundle.get();
        }
    }
    return nullptr;
}

std::vector<AssetBundle*> AssetSystem::LoadedBundles() const {
    std::vector<AssetBundle*> out;
    for (const auto& [key, bundle] : m_bundles) {
        out.push_back(bundle.get());
    }
    return out;
}

// Records who an asset belongs to. The bundle handle lets Close find it, and the resource key lets
// Free drop its path entry; an asset that came from neither has both empty.
Object* AssetSystem::Own(std::unique_ptr<Object> object, ObjectHandle bundle,
                         std::string resourceKey) {
    Object* raw = object.get();
    m_assets[raw->Handle().Pack()] = {std::move(object), bundle, std::move(resourceKey)};
    return raw;
}

// An asset kept this way is tied to no bundle or path, but UnloadUnusedAssets still frees it when
// no loaded scene leads to it.
Object* AssetSystem::Keep(std::unique_ptr<Object> asset) {
    return asset ? Own(std::move(asset), {}, {}) : nullptr;
}

MemoryCleanup CleanUpMemory() {
    MemoryCleanup cleanup;
    cleanup.collected = GarbageCollector::Collect();
    if (AssetSystem* system = AssetSystem::Current()) {
        cleanup.assetsFreed = system->UnloadUnusedAssets();
    }
    return cleanup;
}

// With no system running the asset is destroyed on return, as the call has already taken it over.
Object* KeepAssetUntyped(std::unique_ptr<Object> asset) {
    AssetSystem* system = AssetSystem::Current();
    if (system == nullptr) {
        Log::Error("Failed to keep '{}': no asset system is running.",
                   asset ? asset->GetName() : std::string());
        return nullptr;
    }
    return system->Keep(std::move(asset));
}

// Frees an asset, or closes a bundle when given one, in which case the bundle's assets stay. False
// means null or an object this system does not own.
bool AssetSystem::Free(const Object* asset) {
    if (asset == nullptr) {
        return false;
    }
    if (auto bundle = m_bundles.find(asset->Handle().Pack()); bundle != m_bundles.end()) {
        Close(*bundle->second, false);
        return true;
    }
    auto it = m_assets.find(asset->Handle().Pack());
    if (it == m_assets.end()) {
        return false;
    }
    if (!it->second.resourceKey.empty()) {
        m_resources.erase(it->second.resourceKey);
    }
    // Out of the table first: destruction may come back here.
    std::unique_ptr<Object> object = std::move(it->second.object);
    // With the entry gone, a nested call for the same asset finds nothing and returns false
    // instead of destroying it twice.
    m_assets.erase(it);
    object.reset();
    return true;
}

Result<Object*> AssetSystem::ResolveBundleReference(std::string_view name, const TypeInfo* wanted) {
    // Split at the last slash, since bundle names may hold slashes: "ui/panel.vantrok/Hero" is
    // asset "Hero" in bundle "ui/panel.vantrok". An asset whose own name has a slash cannot be
    // referred to this way.
    size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) {
        return Status::Failure("expects \"<bundle>/<asset>\"");
    }
    AssetBundle* bundle = FindBundle(name.substr(0, slash));
    if (bundle == nullptr) {
        return Status::Failure("bundle '" + std::string(name.substr(0, slash)) + "' is not open");
    }
    std::string entry(name.substr(slash + 1));
    if (!bundle->Contains(entry)) {
        return Status::Failure("bundle '" + bundle->bundleName() + "' has no such asset");
    }
    // The key must be built just as LoadEntry builds `where`. Without this test, A referring to B
    // and B back to A would recurse without end.
    if (m_decoding.contains(bundle->bundleName() + "/" + entry)) {
        return Status::Failure(std::string(kCycle));
    }
    Object* asset = bundle->LoadAsset(entry, wanted);
    if (asset == nullptr) {
        return Status::Failure("cannot be loaded as a " +
                               (wanted ? wanted->name : std::string("asset")));
    }
    return asset;
}

Object* AssetSystem::LoadEntry(AssetBundle& bundle, const BundleEntryInfo& entry) {
    // The entry may outlive its asset. A handle that no longer resolves means the asset was freed,
    // and it is decoded afresh below.
    if (auto it = bundle.m_loaded.find(entry.name); it != bundle.m_loaded.end()) {
        if (Object* loaded = ResolveObject(it->second)) {
            return loaded;
        }
    }
    auto load = [&]() -> Result<std::unique_ptr<Object>> {
        auto bytes = bundle.m_file->Read(entry);
        if (!bytes) {
            return bytes.status();
        }
        std::string where = bundle.bundleName() + "/" + entry.name;
        // Lives until DecodeAsset returns, success or not, which covers the references resolved
        // during decoding.
        DecodingMark decoding(m_decoding, where);
        return DecodeAsset(entry.kind, entry.name, *std::move(bytes), where,
                           [this](std::string_view name, const TypeInfo* wanted) {
                               return ResolveBundleReference(name, wanted);
                           });
    };
    Result<std::unique_ptr<Object>> asset = load();
    if (!asset) {
        Log::Error("Failed to load '{}' from bundle '{}': {}.", entry.name, bundle.bundleName(),
                   asset.error());
        return nullptr;
    }
    Object* raw = Own(*std::move(asset), bundle.Handle(), {});
    bundle.m_loaded[entry.name] = raw->Handle();
    return raw;
}

// Closes the bundle and destroys its object, so `bundle` must not be used after the call.
void AssetSystem::Close(AssetBundle& bundle, bool destroyAssets) {
    ObjectHandle handle = bundle.Handle();
    std::vector<ObjectHandle> doomed;
    for (auto& [key, owned] : m_assets) {
        if (owned.bundle == handle) {
            if (destroyAssets) {
                // Gathered first and freed later, because Free erases from the table this loop is
                // walking.
                doomed.push_back(owned.object->Handle());
            } else {
                // The asset stays in the table but no longer belongs to a bundle. Opening the same
                // bundle again decodes new copies and does not pick this one up.
                owned.bundle = {};
            }
        }
    }
    for (ObjectHandle asset : doomed) {
        // Resolved one by one, since freeing an asset may already have taken a later one along;
        // Free ignores null.
        Free(ResolveObject(asset));
    }
    auto it = m_bundles.find(handle.Pack());
    if (it != m_bundles.end()) {
        // Held here so that the table entry goes before the bundle is destroyed at the end of this
        // block.
        std::unique_ptr<AssetBundle> closing = std::move(it->second);
        m_bundles.erase(it);
    }
}

Result<std::vector<uint8_t>> AssetSystem::ReadResourceFile(const std::string& relative) const {
    if (m_resourcesArchive) {
        const ZipEntry* entry = m_resourcesArchive->Find(m_resourcesPrefix + relative);
        if (entry == nullptr) {
            return Status::Failure("not in the archive");
        }
        return m_resourcesArchive->Read(*entry);
    }
    return ReadFileBytes(JoinPath(m_resourcesRoot, relative));
}

// Lists the files directly in the folder, without those in subfolders, as bare file names.
std::vector<std::string> AssetSystem::ListResourceFolder(const std::string& folder) const {
    std::vector<std::string> names;
    if (m_resourcesArchive) {
        std::string prefix = m_resourcesPrefix + (folder.empty() ? "" : folder + "/");
        for (const auto& entry : m_resourcesArchive->Entries()) {
            // With the prefix "res/ui/", "res/ui/a.png" is listed and "res/ui/icons/b.png" is not.
            // The size test drops an entry for the folder itself.
            if (entry.name.starts_with(prefix) &&
                entry.name.find('/', prefix.size()) == std::string::npos &&
                entry.name.size() > prefix.size()) {
                names.push_back(entry.name.substr(prefix.size()));
            }
        }
    } else if (!m_resourcesRoot.empty()) {
        // A folder that does not exist gives an empty list and not an exception.
        std::error_code ignored;
        for (const auto& item :
             std::filesystem::directory_iterator(JoinPath(m_resourcesRoot, folder), ignored)) {
            if (item.is_regular_file(ignored)) {
                names.push_back(item.path().filename().string());
            }
        }
    }
    // ResolveResource takes the first file that fits, so sorting keeps its choice the same
    // whatever order the disk or archive lists files in.
    std::sort(names.begin(), names.end());
    return names;
}

Object* AssetSystem::LoadResource(std::string_view path, const TypeInfo* type) {
    Result<Object*> loaded = ResolveResource(path, type);
    return loaded ? *loaded : nullptr;
}

// Finds a resource by its path without extension. "ui/Hero" fits both "Hero.png" and
// "Hero.sprite.json", and the wanted type decides; with no type the first in sorted order, the
// PNG, is taken.
Result<Object*> AssetSystem::ResolveResource(std::string_view path, const TypeInfo* type) {
    // A resource that fails to load has been logged; to a reference it is as good as missing.
    const Status kMissing = Status::Failure("no such resource");
    // Paths run downwards from the resources root. The test looks for two dots anywhere, so a name
    // like "a..b" is refused as well.
    if (path.empty() || path.find("..") != std::string_view::npos || path.starts_with('/')) {
        return kMissing;
    }
    std::string folder = ParentPath(path);
    std::string stem = FileName(path);
    for (const auto& fileName : ListResourceFolder(folder)) {
        // Without the second test "Hero.meta" would count as a text asset named "Hero".
        if (AssetNameOf(fileName) != stem || fileName.ends_with(".meta")) {
            continue;
        }
        const AssetKindRule* rule = AssetKindOf(fileName);
        std::string_view kind = rule ? rule->kind : kTextAssetKind;
        const TypeInfo* kindType = TypeRegistry::Instance().Find(kind);
        if (type != nullptr && !KindMayHold(kindType, *type)) {
            continue;
        }
        std::string relative = folder.empty() ? fileName : folder + "/" + fileName;
        // The kind is part of the key because files of different kinds can share a path: "ui/Hero"
        // may be cached once as a texture and once as a sprite.
        std::string key = std::string(path) + "\n" + std::string(kind);
        if (auto it = m_resources.find(key); it != m_resources.end()) {
            if (Object* loaded = ResolveObject(it->second)) {
                if (type != nullptr && !loaded->IsA(*type)) {
                    continue; // a data asset of another type
                }
                return loaded;
            }
        }
        std::string decodingKey = "Resources/" + key;
        if (m_decoding.contains(decodingKey)) {
            return Status::Failure(std::string(kCycle));
        }
        auto load = [&]() -> Result<std::unique_ptr<Object>> {
            auto bytes = ReadResourceFile(relative);
            if (!bytes) {
                return bytes.status();
            }
            // The key may be moved from here because the cycle test above was its last use.
            DecodingMark decoding(m_decoding, std::move(decodingKey));
            return DecodeAsset(kind, stem, *std::move(bytes), "Resources/" + relative,
                               [this](std::string_view name, const TypeInfo* wanted) {
                                   return ResolveResource(name, wanted);
                               });
        };
        Result<std::unique_ptr<Object>> asset = load();
        if (!asset) {
            Log::Error("Failed to load resource '{}': {}.", relative, asset.error());
            // A file that fits but fails to load ends the search; later files of the same name are
            // not tried.
            return kMissing;
        }
        // Recorded before the type is checked, so an asset that turns out to be of another type is
        // cached for the request that does want it.
        Object* raw = Own(*std::move(asset), {}, key);
        m_resources[key] = raw->Handle();
        if (type != nullptr && !raw->IsA(*type)) {
            continue; // a data asset of another type
        }
        return raw;
    }
    return kMissing;
}

// Templates are left alone here; UnloadUnusedAssets or closing their bundle with its assets can
// free them.
void AssetSystem::UnloadAsset(Object* asset) {
    if (asset != nullptr && !asset->IsA<GameObject>()) {
        Free(asset);
    }
}

// Marks what the loaded scenes lead to through object fields, then frees the rest and returns how
// many went. A pointer held by code alone does not keep an asset alive. Without an engine nothing
// is marked, so all but the manifests are freed.
int AssetSystem::UnloadUnusedAssets() {
    std::vector<ObjectHandle> pending;
    if (Engine* engine = Engine::Current()) {
        for (Scene* scene : engine->Scenes().LoadedScenes()) {
            for (GameObject* root : scene->GetRootGameObjects()) {
                TreeReferences(*root, pending);
            }
        }
    }
    std::set<uint64_t> used;
    while (!pending.empty()) {
        ObjectHandle handle = pending.back();
        pending.pop_back();
        // A handle seen before is skipped, so a shared asset is expanded once and assets that
        // refer to each other do not loop forever.
        if (handle.IsNull() || !used.insert(handle.Pack()).second) {
            continue;
        }
        // Scene objects are not in this table and need no expansion here, as their trees were
        // walked above. An asset adds what it refers to, so a material in use also keeps its
        // textures.
        if (auto it = m_assets.find(handle.Pack()); it != m_assets.end()) {
            AssetReferences(*it->second.object, pending);
        }
    }
    // Collected first, since Free changes the table being walked.
    std::vector<ObjectHandle> unused;
    for (const auto& [key, owned] : m_assets) {
        // A manifest is read by code, never referred to from a scene: freeing it would leave the
        // bundle manager without dependencies and hashes until the next start.
        if (!used.contains(key) && !owned.object->IsA<AssetBundleManifest>()) {
            unused.push_back(owned.object->Handle());
        }
    }
    int freed = 0;
    for (ObjectHandle handle : unused) {
        // An asset that went along with an earlier one resolves to null and is not counted.
        freed += Free(ResolveObject(handle)) ? 1 : 0;
    }
    return freed;
}

// False means that the cache could not be cleared or that no system is running; only the first is
// logged.
bool DownloadCache::ClearCache() {
    AssetSystem* system = AssetSystem::Current();
    if (system == nullptr) {
        return false;
    }
    if (Status cleared = system->Cache().Clear(); !cleared) {
        Log::Error(cleared.error());
        return false;
    }
    return true;
}

// --- Resources ---

Object* Resources::Load(std::string_view path, const TypeInfo* type) {
    AssetSystem* system = AssetSystem::Current();
    // With no system running the result is null, the same as for a resource that does not exist.
    return system ? system->LoadResource(path, type) : nullptr;
}

void Resources::UnloadAsset(Object* asset) {
    if (AssetSystem* system = AssetSystem::Current()) {
        system->UnloadAsset(asset);
    }
}

int Resources::UnloadUnusedAssets() {
    AssetSystem* system = AssetSystem::Current();
    return system ? system->UnloadUnusedAssets() : 0;
}

} // namespace engine
