#include "engine/assets/asset_system.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_kinds.h"
#include "engine/assets/asset_types.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/scene_file.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/web/web_request.h"
#include "engine/zip/zip_reader.h"

namespace engine {

namespace {

AssetSystem* g_current = nullptr;

using Json = nlohmann::json;
// Resolves {"asset": name} inside an asset being decoded.
using Resolver = std::function<Object*(std::string_view, const TypeInfo*, std::string*)>;

const TypeInfo* TypeOfKind(std::string_view kind) {
    return TypeRegistry::Instance().Find(kind);
}

std::optional<std::vector<float>> Numbers(const Json& value, size_t count) {
    if (!value.is_array() || value.size() != count) {
        return std::nullopt;
    }
    std::vector<float> out;
    for (const auto& item : value) {
        if (!item.is_number()) {
            return std::nullopt;
        }
        out.push_back(item.get<float>());
    }
    return out;
}

Object* ResolveField(const Json& value, const TypeInfo& wanted, const Resolver& resolve,
                     std::string* error) {
    if (!value.is_object() || !value.contains("asset") || !value["asset"].is_string()) {
        *error = "expects {\"asset\": name}";
        return nullptr;
    }
    return resolve(value["asset"].get<std::string>(), &wanted, error);
}

std::unique_ptr<Object> DecodeSprite(const Json& doc, const Resolver& resolve, std::string* error) {
    auto* texture = static_cast<Texture2D*>(
        ResolveField(doc.value("texture", Json()), Texture2D::StaticType(), resolve, error));
    if (texture == nullptr) {
        *error = "texture: " + *error;
        return nullptr;
    }
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = texture->texture();
    sprite->rect = {0, 0, static_cast<float>(texture->width()),
                    static_cast<float>(texture->height())};
    if (doc.contains("rect")) {
        auto rect = Numbers(doc["rect"], 4);
        if (!rect) {
            *error = "rect expects [x, y, width, height]";
            return nullptr;
        }
        sprite->rect = {(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
    }
    if (doc.contains("border")) {
        auto border = Numbers(doc["border"], 4);
        if (!border) {
            *error = "border expects [left, bottom, right, top]";
            return nullptr;
        }
        sprite->border = {(*border)[0], (*border)[1], (*border)[2], (*border)[3]};
    }
    if (doc.contains("pixelsPerUnit") && !doc["pixelsPerUnit"].is_number()) {
        *error = "pixelsPerUnit expects a number";
        return nullptr;
    }
    sprite->pixelsPerUnit = doc.value("pixelsPerUnit", 100.0f);
    return std::make_unique<SpriteAsset>(texture, std::move(sprite));
}

std::unique_ptr<Object> DecodeMaterial(const Json& doc, const Resolver& resolve,
                                       std::string* error) {
    // value() would throw on a field of another type.
    if (doc.contains("shader") && !doc["shader"].is_string()) {
        *error = "shader expects a name";
        return nullptr;
    }
    auto material = std::make_unique<Material>(doc.value("shader", std::string()));
    const Json properties = doc.value("properties", Json::object());
    for (const auto& [name, value] : properties.items()) {
        if (value.is_number()) {
            material->SetFloat(name, value.get<float>());
        } else if (auto vector = Numbers(value, 4)) {
            material->SetColor(name, {(*vector)[0], (*vector)[1], (*vector)[2], (*vector)[3]});
        } else if (auto* texture = static_cast<Texture2D*>(
                       ResolveField(value, Texture2D::StaticType(), resolve, error))) {
            material->SetTexture(name, texture);
        } else {
            *error = "property '" + name + "': " + *error;
            return nullptr;
        }
    }
    return material;
}

// One asset from its kind and bytes; nullptr with the reason in *error.
std::unique_ptr<Object> DecodeAsset(std::string_view kind, const std::string& name,
                                    std::vector<uint8_t> bytes, const std::string& where,
                                    const Resolver& resolve, std::string* error) {
    std::unique_ptr<Object> asset;
    if (kind == "GameObject") {
        std::vector<std::unique_ptr<GameObject>> roots;
        SceneFileOptions options;
        options.resolveAsset = resolve;
        Status read = ReadSceneFile(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), where,
            roots, options);
        if (!read) {
            *error = read.Error();
            return nullptr;
        }
        if (roots.size() != 1) {
            *error =
                "a template holds exactly one root object, not " + std::to_string(roots.size());
            return nullptr;
        }
        return std::move(roots.front()); // keeps the name written in the file
    }
    if (kind == "Texture2D") {
        asset = Texture2D::Decode(bytes, name, error);
    } else if (kind == "Sprite" || kind == "Material" || kind == "AssetBundleManifest") {
        if (kind == "AssetBundleManifest") {
            std::string text(bytes.begin(), bytes.end());
            auto data = ManifestData::Parse(text, error);
            if (data) {
                asset = std::make_unique<AssetBundleManifest>(std::move(*data));
            }
        } else {
            Json doc = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
            if (doc.is_discarded() || !doc.is_object()) {
                *error = "not a JSON object";
                return nullptr;
            }
            asset = kind == "Sprite" ? DecodeSprite(doc, resolve, error)
                                     : DecodeMaterial(doc, resolve, error);
        }
    } else if (kind == "Font") {
        asset = std::make_unique<FontAsset>(std::move(bytes));
    } else {
        asset = std::make_unique<TextAsset>(std::move(bytes));
    }
    if (asset) {
        asset->SetName(name);
    }
    return asset;
}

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
    DecodingMark(const DecodingMark&) = delete;
    DecodingMark& operator=(const DecodingMark&) = delete;

private:
    std::set<std::string>& m_decoding;
    std::string m_key;
};

constexpr std::string_view kCycle =
    "refers back to an asset that is being loaded (a reference cycle)";

} // namespace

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
    if (g_current == this) {
        g_current = m_previous;
    }
}

AssetSystem* AssetSystem::Current() {
    return g_current;
}

WebClient* AssetSystem::Web() const {
    if (m_web != nullptr) {
        return m_web;
    }
    Engine* engine = Engine::Current();
    return engine != nullptr ? &engine->Web() : nullptr;
}

void AssetSystem::SetResourcesRoot(std::string root) {
    m_resourcesRoot = std::move(root);
    m_resourcesArchive.reset();
    m_resourcesPrefix.clear();
    size_t bang = m_resourcesRoot.find('!');
    if (bang != std::string::npos) {
        std::string archive = m_resourcesRoot.substr(0, bang);
        std::string inside = m_resourcesRoot.substr(bang + 1);
        while (inside.starts_with('/')) {
            inside.erase(0, 1);
        }
        std::string error;
        m_resourcesArchive = ZipReader::Open(archive, &error);
        if (!m_resourcesArchive) {
            Log::Error("Failed to open the resources folder '{}': {}.", m_resourcesRoot, error);
        }
        m_resourcesPrefix = inside.empty() || inside.ends_with('/') ? inside : inside + "/";
    }
}

AssetBundle* AssetSystem::Adopt(std::shared_ptr<const BundleFile> file, const std::string& source) {
    if (!file->Name().empty() && FindBundle(file->Name()) != nullptr) {
        Log::Error("Failed to open bundle '{}': a bundle named '{}' is already open.", source,
                   file->Name());
        return nullptr;
    }
    auto bundle = std::make_unique<AssetBundle>(std::move(file), source);
    bundle->m_system = this;
    AssetBundle* raw = bundle.get();
    m_bundles.emplace(raw->Handle().Pack(), std::move(bundle));
    return raw;
}

AssetBundle* AssetSystem::OpenFile(const std::string& path) {
    std::string error;
    std::shared_ptr<const BundleFile> file = BundleFile::OpenFile(path, &error);
    if (!file) {
        Log::Error("Failed to open bundle '{}': {}.", path, error);
        return nullptr;
    }
    return Adopt(std::move(file), path);
}

AssetBundle* AssetSystem::OpenBytes(std::vector<uint8_t> bytes, const std::string& source) {
    std::string error;
    std::shared_ptr<const BundleFile> file = BundleFile::OpenBytes(
        std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), &error);
    if (!file) {
        Log::Error("Failed to open bundle '{}': {}.", source, error);
        return nullptr;
    }
    return Adopt(std::move(file), source);
}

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

Object* AssetSystem::Own(std::unique_ptr<Object> object, ObjectHandle bundle,
                         std::string resourceKey) {
    Object* raw = object.get();
    m_assets[raw->Handle().Pack()] = {std::move(object), bundle, std::move(resourceKey)};
    return raw;
}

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
    m_assets.erase(it);
    object.reset();
    return true;
}

Object* AssetSystem::ResolveBundleReference(std::string_view name, const TypeInfo* wanted,
                                            std::string* error) {
    size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) {
        *error = "expects \"<bundle>/<asset>\"";
        return nullptr;
    }
    AssetBundle* bundle = FindBundle(name.substr(0, slash));
    if (bundle == nullptr) {
        *error = "bundle '" + std::string(name.substr(0, slash)) + "' is not open";
        return nullptr;
    }
    std::string entry(name.substr(slash + 1));
    if (!bundle->Contains(entry)) {
        *error = "bundle '" + bundle->bundleName() + "' has no such asset";
        return nullptr;
    }
    if (m_decoding.contains(bundle->bundleName() + "/" + entry)) {
        *error = kCycle;
        return nullptr;
    }
    Object* asset = bundle->LoadAsset(entry, wanted);
    if (asset == nullptr) {
        *error = "cannot be loaded as a " + (wanted ? wanted->name : std::string("asset"));
    }
    return asset;
}

Object* AssetSystem::LoadEntry(AssetBundle& bundle, const BundleEntryInfo& entry) {
    if (auto it = bundle.m_loaded.find(entry.name); it != bundle.m_loaded.end()) {
        if (Object* loaded = ResolveObject(it->second)) {
            return loaded;
        }
    }
    std::string error;
    auto bytes = bundle.m_file->Read(entry, &error);
    std::unique_ptr<Object> asset;
    if (bytes) {
        std::string where = bundle.bundleName() + "/" + entry.name;
        DecodingMark decoding(m_decoding, where);
        asset = DecodeAsset(
            entry.kind, entry.name, std::move(*bytes), where,
            [this](std::string_view name, const TypeInfo* wanted, std::string* why) {
                return ResolveBundleReference(name, wanted, why);
            },
            &error);
    }
    if (!asset) {
        Log::Error("Failed to load '{}' from bundle '{}': {}.", entry.name, bundle.bundleName(),
                   error);
        return nullptr;
    }
    Object* raw = Own(std::move(asset), bundle.Handle(), {});
    bundle.m_loaded[entry.name] = raw->Handle();
    return raw;
}

void AssetSystem::Close(AssetBundle& bundle, bool destroyAssets) {
    ObjectHandle handle = bundle.Handle();
    std::vector<ObjectHandle> doomed;
    for (auto& [key, owned] : m_assets) {
        if (owned.bundle == handle) {
            if (destroyAssets) {
                doomed.push_back(owned.object->Handle());
            } else {
                owned.bundle = {};
            }
        }
    }
    for (ObjectHandle asset : doomed) {
        Free(ResolveObject(asset));
    }
    auto it = m_bundles.find(handle.Pack());
    if (it != m_bundles.end()) {
        std::unique_ptr<AssetBundle> closing = std::move(it->second);
        m_bundles.erase(it);
    }
}

std::optional<std::vector<uint8_t>> AssetSystem::ReadResourceFile(const std::string& relative,
                                                                  std::string* error) const {
    if (m_resourcesArchive) {
        const ZipEntry* entry = m_resourcesArchive->Find(m_resourcesPrefix + relative);
        if (entry == nullptr) {
            *error = "not in the archive";
            return std::nullopt;
        }
        return m_resourcesArchive->Read(*entry, error);
    }
    return ReadFileBytes(JoinPath(m_resourcesRoot, relative), error);
}

std::vector<std::string> AssetSystem::ListResourceFolder(const std::string& folder) const {
    std::vector<std::string> names;
    if (m_resourcesArchive) {
        std::string prefix = m_resourcesPrefix + (folder.empty() ? "" : folder + "/");
        for (const auto& entry : m_resourcesArchive->Entries()) {
            if (entry.name.starts_with(prefix) &&
                entry.name.find('/', prefix.size()) == std::string::npos &&
                entry.name.size() > prefix.size()) {
                names.push_back(entry.name.substr(prefix.size()));
            }
        }
    } else if (!m_resourcesRoot.empty()) {
        std::error_code ignored;
        for (const auto& item :
             std::filesystem::directory_iterator(JoinPath(m_resourcesRoot, folder), ignored)) {
            if (item.is_regular_file(ignored)) {
                names.push_back(item.path().filename().string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

Object* AssetSystem::LoadResource(std::string_view path, const TypeInfo* type) {
    return LoadResource(path, type, nullptr);
}

Object* AssetSystem::LoadResource(std::string_view path, const TypeInfo* type, std::string* cycle) {
    if (path.empty() || path.find("..") != std::string_view::npos || path.starts_with('/')) {
        return nullptr;
    }
    std::string folder = ParentPath(path);
    std::string stem = FileName(path);
    for (const auto& fileName : ListResourceFolder(folder)) {
        if (AssetNameOf(fileName) != stem || fileName.ends_with(".meta")) {
            continue;
        }
        const AssetKindRule* rule = AssetKindOf(fileName);
        std::string_view kind = rule ? rule->kind : kTextAssetKind;
        const TypeInfo* kindType = TypeOfKind(kind);
        if (type != nullptr && (kindType == nullptr || !kindType->IsA(*type))) {
            continue;
        }
        std::string relative = folder.empty() ? fileName : folder + "/" + fileName;
        std::string key = std::string(path) + "\n" + std::string(kind);
        if (auto it = m_resources.find(key); it != m_resources.end()) {
            if (Object* loaded = ResolveObject(it->second)) {
                return loaded;
            }
        }
        std::string decodingKey = "Resources/" + key;
        if (m_decoding.contains(decodingKey)) {
            if (cycle != nullptr) {
                *cycle = kCycle;
            }
            return nullptr;
        }
        std::string error;
        auto bytes = ReadResourceFile(relative, &error);
        std::unique_ptr<Object> asset;
        if (bytes) {
            DecodingMark decoding(m_decoding, std::move(decodingKey));
            asset = DecodeAsset(
                kind, stem, std::move(*bytes), "Resources/" + relative,
                [this](std::string_view name, const TypeInfo* wanted, std::string* why) {
                    std::string reason;
                    Object* found = LoadResource(name, wanted, &reason);
                    if (found == nullptr) {
                        *why = reason.empty() ? "no such resource" : reason;
                    }
                    return found;
                },
                &error);
        }
        if (!asset) {
            Log::Error("Failed to load resource '{}': {}.", relative, error);
            return nullptr;
        }
        Object* raw = Own(std::move(asset), {}, key);
        m_resources[key] = raw->Handle();
        return raw;
    }
    return nullptr;
}

void AssetSystem::UnloadAsset(Object* asset) {
    if (asset != nullptr && !asset->IsA<GameObject>()) {
        Free(asset);
    }
}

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
        if (handle.IsNull() || !used.insert(handle.Pack()).second) {
            continue;
        }
        if (auto it = m_assets.find(handle.Pack()); it != m_assets.end()) {
            AssetReferences(*it->second.object, pending);
        }
    }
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
        freed += Free(ResolveObject(handle)) ? 1 : 0;
    }
    return freed;
}

// --- AssetBundle ---

VANTROK_REGISTER_TYPE(AssetBundle) {}

AssetBundle::AssetBundle(std::shared_ptr<const BundleFile> file, std::string source)
    : m_file(std::move(file)), m_source(std::move(source)) {
    SetName(bundleName());
}

AssetBundle::~AssetBundle() = default;

AssetBundle* AssetBundle::LoadFromFile(const std::string& path) {
    AssetSystem* system = AssetSystem::Current();
    if (system == nullptr) {
        Log::Error("Failed to open bundle '{}': no asset system is running.", path);
        return nullptr;
    }
    return system->OpenFile(path);
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(std::string path) {
    auto request = std::shared_ptr<AssetBundleCreateRequest>(new AssetBundleCreateRequest());
    request->m_kind = AssetBundleCreateRequest::Kind::File;
    request->m_source = std::move(path);
    request->m_frame = Engine::Current() ? Engine::Current()->clock().frameCount : 0;
    request->m_system = AssetSystem::Current();
    return request;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromUrlAsync(std::string url) {
    return LoadFromCacheOrDownload(std::move(url), Hash128{}, 0);
}

std::shared_ptr<AssetBundleCreateRequest>
AssetBundle::LoadFromCacheOrDownload(std::string url, Hash128 hash, uint32_t crc) {
    auto request = LoadFromFileAsync(std::move(url));
    request->m_kind = AssetBundleCreateRequest::Kind::Url;
    request->m_hash = hash;
    request->m_crc = crc;
    AssetSystem* system = request->m_system;
    if (system == nullptr) {
        return request;
    }
    if (system->Cache().Contains(hash)) {
        // A cached copy that no longer opens (cut short, overwritten) is dropped and fetched
        // again, or it would fail every later request for this hash.
        std::string error;
        request->m_cached = system->Cache().OpenCached(hash, &error);
        if (!request->m_cached) {
            Log::Warning("Dropping the damaged cached bundle '{}': {}.",
                         system->Cache().PathFor(hash), error);
            (void)RemoveAll(system->Cache().PathFor(hash));
        }
    }
    bool local = !LocalPathOfUrl(request->m_source).empty();
    if (!request->m_cached && !local && system->Web()) {
        request->m_web = system->Web()->Get(request->m_source);
    }
    return request;
}

std::vector<AssetBundle*> AssetBundle::GetAllLoadedAssetBundles() {
    AssetSystem* system = AssetSystem::Current();
    return system ? system->LoadedBundles() : std::vector<AssetBundle*>{};
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    for (AssetBundle* bundle : GetAllLoadedAssetBundles()) {
        bundle->Unload(unloadAllObjects);
    }
}

bool Caching::ClearCache() {
    AssetSystem* system = AssetSystem::Current();
    if (system == nullptr) {
        return false;
    }
    if (Status cleared = system->Cache().Clear(); !cleared) {
        Log::Error(cleared.Error());
        return false;
    }
    return true;
}

const std::string& AssetBundle::bundleName() const {
    return m_file && !m_file->Name().empty() ? m_file->Name() : m_source;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    for (const auto& entry : m_file->Entries()) {
        names.push_back(entry.name);
    }
    return names;
}

Object* AssetBundle::LoadAsset(std::string_view name, const TypeInfo* type) {
    const BundleEntryInfo* entry = m_file ? m_file->Find(name) : nullptr;
    if (entry == nullptr || m_system == nullptr) {
        return nullptr;
    }
    if (type != nullptr) {
        const TypeInfo* kindType = TypeOfKind(entry->kind);
        if (kindType == nullptr || !kindType->IsA(*type)) {
            return nullptr;
        }
    }
    return m_system->LoadEntry(*this, *entry);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string name,
                                                                const TypeInfo* type) {
    auto request = std::shared_ptr<AssetBundleRequest>(new AssetBundleRequest());
    request->m_bundle = this;
    request->m_name = std::move(name);
    request->m_type = type;
    request->m_frame = Engine::Current() ? Engine::Current()->clock().frameCount : 0;
    return request;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (m_system != nullptr) {
        m_system->Close(*this, unloadAllLoadedObjects); // frees this object
    }
}

void AssetBundle::OnDestroyRequested() {
    Unload(false);
}

// --- requests ---

namespace {

// Local work of a request happens on a frame after the one that asked, as engines do.
bool FrameHasPassed(int64_t frame) {
    Engine* engine = Engine::Current();
    return engine == nullptr || engine->clock().frameCount > frame;
}

} // namespace

bool AssetBundleCreateRequest::IsDone() const {
    if (m_done) {
        return true;
    }
    if (m_web ? !m_web->IsDone() : !FrameHasPassed(m_frame)) {
        return false;
    }
    Finish();
    return true;
}

float AssetBundleCreateRequest::Progress() const {
    if (m_done) {
        return 1.0f;
    }
    return m_web ? m_web->Progress() * 0.9f : 0.0f;
}

AssetBundle* AssetBundleCreateRequest::assetBundle() {
    if (!m_done && (!m_web || m_web->IsDone())) {
        Finish();
    }
    return m_bundle.Get();
}

void AssetBundleCreateRequest::Finish() const {
    m_done = true;
    AssetSystem* system = AssetSystem::Current();
    if (system == nullptr || system != m_system) {
        m_error = "no asset system is running";
        Log::Error("Failed to open bundle '{}': {}.", m_source, m_error);
        return;
    }
    if (m_kind == Kind::File) {
        m_bundle = system->OpenFile(m_source);
        m_error = m_bundle ? "" : "cannot be opened";
        return;
    }
    std::string error;
    if (m_cached) {
        m_bundle = system->Adopt(std::move(m_cached), m_source);
        return;
    }
    std::optional<std::vector<uint8_t>> bytes;
    std::string path = LocalPathOfUrl(m_source);
    if (!path.empty()) {
        bytes = ReadFileBytes(path, &error);
    } else if (m_web && m_web->Succeeded()) {
        bytes = m_web->Bytes();
    } else {
        error = m_web ? m_web->Error() : "no web client to fetch it";
    }
    if (bytes) {
        if (auto file = system->Cache().OpenFetched(m_hash, m_crc, std::move(*bytes), &error)) {
            m_bundle = system->Adopt(std::move(file), m_source);
            return;
        }
    }
    while (error.ends_with('.')) {
        error.pop_back();
    }
    m_error = error;
    Log::Error("Failed to open bundle '{}': {}.", m_source, error);
}

bool AssetBundleRequest::IsDone() const {
    if (!m_done && FrameHasPassed(m_frame)) {
        Finish();
    }
    return m_done;
}

Object* AssetBundleRequest::asset() {
    if (!m_done) {
        Finish();
    }
    return ResolveObject(m_asset);
}

void AssetBundleRequest::Finish() const {
    m_done = true;
    if (AssetBundle* bundle = m_bundle.Get()) {
        if (Object* loaded = bundle->LoadAsset(m_name, m_type)) {
            m_asset = loaded->Handle();
        }
    }
}

// --- Resources ---

Object* Resources::Load(std::string_view path, const TypeInfo* type) {
    AssetSystem* system = AssetSystem::Current();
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
