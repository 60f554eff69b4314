/*
 * Opens bundles and loads their assets by handing the work to the current AssetSystem. Opening by
 * path goes there at once, while the asynchronous forms return a request that notes the frame and
 * system it was made under. No thread or callback drives a request: the opening or loading runs
 * inside Finish, which IsDone or the result accessor calls. Finish is const, so what it produces
 * sits in mutable members, and the done flag keeps it from running twice. A bundle gets its link
 * to the system when it is adopted, and needs that link to load assets or to unload.
 */
#include "engine/assets/asset_bundle.h"

#include "engine/assets/asset_system.h"
#include "engine/assets/data_asset.h"
#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "engine/web/web_request.h"

namespace engine {

VANTROK_REGISTER_TYPE(AssetBundle) {}

// The body names the object after both members are set, because bundleName() reads m_file and
// falls back to m_source.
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

// Opens nothing yet: the path is tried when the request finishes, so a missing file shows up there
// and not here.
std::shared_ptr<BundleOpenRequest> AssetBundle::LoadFromFileAsync(std::string path) {
    auto request = std::shared_ptr<BundleOpenRequest>(new BundleOpenRequest());
    request->m_kind = BundleOpenRequest::Kind::File;
    request->m_source = std::move(path);
    request->m_frame = Engine::Current() ? Engine::Current()->clock().frameCount : 0;
    request->m_system = AssetSystem::Current();
    return request;
}

std::shared_ptr<BundleOpenRequest> AssetBundle::LoadFromUrlAsync(std::string url) {
    return LoadFromCacheOrDownload(std::move(url), Hash128{}, 0);
}

// Starts from a file request to fill in the source, frame and system, then turns it into a URL
// request. Which of m_cached and m_web gets set here decides the branch Finish takes later.
std::shared_ptr<BundleOpenRequest>
AssetBundle::LoadFromCacheOrDownload(std::string url, Hash128 hash, uint32_t crc) {
    auto request = LoadFromFileAsync(std::move(url));
    request->m_kind = BundleOpenRequest::Kind::Url;
    request->m_hash = hash;
    request->m_crc = crc;
    AssetSystem* system = request->m_system;
    if (system == nullptr) {
        return request;
    }
    if (system->Cache().Contains(hash)) {
        // A cached copy that no longer opens (cut short, overwritten) is dropped and fetched
        // again, or it would fail every later request for this hash.
        if (auto cached = system->Cache().OpenCached(hash)) {
            request->m_cached = *std::move(cached);
        } else {
            Log::Warning("Dropping the damaged cached bundle '{}': {}.",
                         system->Cache().PathFor(hash), cached.error());
            (void)RemoveAll(system->Cache().PathFor(hash));
        }
    }
    // A download starts at once, but a local URL is left for Finish to read. With m_web null the
    // request waits for the next frame instead of for a transfer.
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
    // The loop runs over a copied list, since Unload erases the bundle from the system's own
    // table.
    for (AssetBundle* bundle : GetAllLoadedAssetBundles()) {
        bundle->Unload(unloadAllObjects);
    }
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

// The type is tested twice. The entry's kind rules out a mismatch before anything is decoded; the
// object itself is tested afterwards, because a kind such as a data asset can hold several types.
// An asset refused by the second test stays loaded for later calls.
Object* AssetBundle::LoadAsset(std::string_view name, const TypeInfo* type) {
    const BundleEntryInfo* entry = m_file ? m_file->Find(name) : nullptr;
    if (entry == nullptr || m_system == nullptr) {
        return nullptr;
    }
    if (type != nullptr) {
        const TypeInfo* kindType = TypeRegistry::Instance().Find(entry->kind);
        if (!KindMayHold(kindType, *type)) {
            return nullptr;
        }
    }
    Object* asset = m_system->LoadEntry(*this, *entry);
    return asset != nullptr && type != nullptr && !asset->IsA(*type) ? nullptr : asset;
}

std::shared_ptr<AssetLoadRequest> AssetBundle::LoadAssetAsync(std::string name,
                                                              const TypeInfo* type) {
    auto request = std::shared_ptr<AssetLoadRequest>(new AssetLoadRequest());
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

// Destroying the bundle object closes it and leaves the assets loaded from it alive.
void AssetBundle::OnDestroyRequested() {
    Unload(false);
}

namespace {

// Local work of a request happens on a frame after the one that asked, as engines do.
bool FrameHasPassed(int64_t frame) {
    // A request made on frame 12 passes from frame 13 on. Without an engine there is no frame
    // count to wait for, so it passes at once.
    Engine* engine = Engine::Current();
    return engine == nullptr || engine->clock().frameCount > frame;
}

} // namespace

bool BundleOpenRequest::IsDone() const {
    if (m_done) {
        return true;
    }
    if (m_web ? !m_web->IsDone() : !FrameHasPassed(m_frame)) {
        return false;
    }
    Finish();
    return true;
}

float BundleOpenRequest::Progress() const {
    if (m_done) {
        return 1.0f;
    }
    // A half-finished download reports 0.45; 1 is reported only after Finish has run, so a full
    // bar means the bundle has been dealt with too.
    return m_web ? m_web->Progress() * 0.9f : 0.0f;
}

AssetBundle* BundleOpenRequest::assetBundle() {
    // Local work is forced through on the spot, but a running download is not waited for and the
    // call gives null until it ends.
    if (!m_done && (!m_web || m_web->IsDone())) {
        Finish();
    }
    return m_bundle.Get();
}

void BundleOpenRequest::Finish() const {
    // Set first, so that the early returns below count as done and a failed open is not tried
    // again.
    m_done = true;
    AssetSystem* system = AssetSystem::Current();
    // The system may have been replaced since the request was made. The stored pointer is only
    // compared, so a destroyed one does no harm here.
    if (system == nullptr || system != m_system) {
        m_error = "no asset system is running";
        Log::Error("Failed to open bundle '{}': {}.", m_source, m_error);
        return;
    }
    if (m_kind == Kind::File) {
        m_bundle = system->OpenFile(m_source);
        // OpenFile has logged the reason already, so nothing is logged here.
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
        if (auto read = ReadFileBytes(path)) {
            bytes = *std::move(read);
        } else {
            error = read.error();
        }
    } else if (m_web && m_web->Succeeded()) {
        bytes = m_web->Bytes();
    } else {
        error = m_web ? m_web->Error() : "no web client to fetch it";
    }
    if (bytes) {
        // Fetched and local bytes take the same path, so a local URL goes through OpenFetched with
        // the hash and CRC as well.
        auto file = system->Cache().OpenFetched(m_hash, m_crc, std::move(*bytes));
        if (file) {
            m_bundle = system->Adopt(*std::move(file), m_source);
            return;
        }
        error = file.error();
    }
    // The message below adds its own full stop: "timed out." is cut to "timed out" first.
    while (error.ends_with('.')) {
        error.pop_back();
    }
    m_error = error;
    Log::Error("Failed to open bundle '{}': {}.", m_source, error);
}

bool AssetLoadRequest::IsDone() const {
    if (!m_done && FrameHasPassed(m_frame)) {
        Finish();
    }
    return m_done;
}

Object* AssetLoadRequest::asset() {
    if (!m_done) {
        // Asking for the asset early loads it now, without waiting for the next frame.
        Finish();
    }
    // The handle is resolved on each call, so an asset freed after loading gives null and not a
    // stale pointer.
    return ResolveObject(m_asset);
}

void AssetLoadRequest::Finish() const {
    m_done = true;
    if (AssetBundle* bundle = m_bundle.Get()) {
        if (Object* loaded = bundle->LoadAsset(m_name, m_type)) {
            m_asset = loaded->Handle();
        }
    }
}

} // namespace engine
