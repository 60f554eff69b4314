/*
 * Writes real bundle files, loose asset folders and an archive into a temporary directory, then
 * loads them back through the engine's asset system. The tests follow an asset from opening its
 * container, through decoding it and resolving its references, to unloading it. The static bundle
 * and resource calls take no asset system as an argument, so a test creates one before it opens
 * anything. Requests that finish later need the engine to be stepped, and failures are checked by
 * the text they leave in an in-memory log. The last test does the same over HTTPS against a local
 * nginx.
 */
#include <chrono>
#include <thread>

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/bundle_file.h"
#include "engine/core/instantiate.h"
#include "engine/core/routine.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/zip/zip_writer.h"
#include "tests/common/engine_fixture.h"
#include "tests/common/loopback_nginx.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_ca.h"

namespace vantrok::test {
namespace {

using engine::AssetBundle;
using engine::GameObject;
using engine::Ref;

// A component that does nothing but hold asset references, so that a template has something to
// resolve and a scene object has something to keep alive.
class SpriteHolder : public engine::Behaviour {
    VANTROK_OBJECT(SpriteHolder, engine::Behaviour)
    Ref<engine::SpriteAsset> sprite;
    Ref<engine::Material> material;
};
// The type and field names here are the ones the JSON templates below use; renaming one means
// changing those texts as well.
VANTROK_REGISTER_TYPE(SpriteHolder) {
    type.Field("sprite", &SpriteHolder::sprite).Field("material", &SpriteHolder::material);
}

// SDL_image saves to a file here, so the picture goes through a temporary one that is read back
// and removed. The process id in its name keeps test processes running side by side from
// overwriting each other's.
std::string Png(int width, int height) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    // With no rectangle given, SDL fills the whole surface.
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 200, 100, 50, 255));
    std::string path = "/tmp/vantrok-asset-test-" + std::to_string(getpid()) + ".png";
    IMG_SavePNG(surface, path.c_str());
    SDL_FreeSurface(surface);
    std::string bytes = *engine::ReadFileText(path);
    std::remove(path.c_str());
    return bytes;
}

// The references are written as bundle name, slash, asset name. The holder sits on the child, not
// the root, so loading and copying have to handle the hierarchy too.
const char* kPanel = R"({"objects": [{"id": 1, "name": "Panel", "children": [
    {"id": 2, "name": "Icon", "components": [{"type": "SpriteHolder", "id": 3, "fields": {
        "sprite": {"asset": "shared.vantrok/Hero"},
        "material": {"asset": "shared.vantrok/button"}}}]}]}]})";

// Two bundles as the packer lays them out: "ui.vantrok" refers to "shared.vantrok".
struct Content {
    // Declared first because the two paths below are built from it, and members are initialized in
    // the order they are declared.
    vantrok::test::TempDir dir;
    std::string shared = dir / "data/shared.vantrok";
    std::string ui = dir / "data/ui.vantrok";

    Content() {
        engine::BundleFileWriter sharedWriter;
        // This name, not the file's path, is what references such as "shared.vantrok/Hero" are
        // matched against.
        sharedWriter.SetName("shared.vantrok");
        sharedWriter.Add("Texture2D", "atlas", Png(8, 4));
        // The rectangle covers the left 4 of the atlas's 8 pixels, so a test can tell the sprite's
        // width from its texture's.
        sharedWriter.Add("Sprite", "Hero",
                         std::string_view(R"({"texture": {"asset": "shared.vantrok/atlas"},
                                              "rect": [0, 0, 4, 4], "border": [1, 1, 1, 1]})"));
        // One property of each sort that the test reads back: a number, a colour and a texture.
        sharedWriter.Add("Material", "button", std::string_view(R"({"shader": "UI/Default",
            "properties": {"_Cutoff": 0.5, "_Color": [1, 0, 0, 1],
                           "_MainTex": {"asset": "shared.vantrok/atlas"}}})"));
        sharedWriter.Add("TextAsset", "us", std::string_view("hello=Hello"));
        // Taken from the system's fonts, so the DejaVu font has to be installed where the tests
        // run.
        sharedWriter.Add("Font", "sans",
                         *engine::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        Write(shared, sharedWriter);
        engine::BundleFileWriter uiWriter;
        uiWriter.SetName("ui.vantrok");
        uiWriter.Add("GameObject", "Panel", std::string_view(kPanel));
        Write(ui, uiWriter);
    }
    // The "data" folder does not exist yet when the first bundle is written, so the parent is
    // created before the file.
    static void Write(const std::string& path, const engine::BundleFileWriter& writer) {
        EXPECT_TRUE(engine::CreateDirectories(engine::ParentPath(path)).ok());
        EXPECT_TRUE(engine::WriteFileAtomic(path, writer.Finish()).ok());
    }
};

// The order of the members matters. The asset system's options use the content's directory, and
// the scoped sink is built from the log, so each must come after what it uses. Destruction runs
// the other way: the asset system goes before the engine, and the content goes last.
struct AssetFixture {
    Content content;
    SteppedEngine stepped;
    engine::AssetSystem assets{
        {.cacheDir = content.dir / "cache", .resourcesRoot = content.dir / "Resources"}};
    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped{log};

    // Gives the messages logged at error level and skips the others, in the order of the log's
    // entries, so the tests read the newest one from the back.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const auto& entry : log->Entries()) {
            if (entry.level == engine::LogLevel::Error) {
                out.push_back(entry.text);
            }
        }
        return out;
    }
};

// Both bundles are opened before anything is loaded, because the panel in one needs the sprite and
// the material in the other.
TEST(AssetBundles, EveryKindLoadsAndReferencesReachOtherBundles) {
    AssetFixture f;
    AssetBundle* shared = AssetBundle::LoadFromFile(f.content.shared);
    AssetBundle* ui = AssetBundle::LoadFromFile(f.content.ui);
    ASSERT_TRUE(shared && ui);
    EXPECT_EQ(ui->bundleName(), "ui.vantrok");
    // The names come back sorted with capitals ahead of small letters, not in the order they were
    // added, where "atlas" came first.
    EXPECT_EQ(shared->GetAllAssetNames(),
              (std::vector<std::string>{"Hero", "atlas", "button", "sans", "us"}));

    auto* panel = ui->LoadAsset<GameObject>("Panel");
    ASSERT_NE(panel, nullptr) << (f.Errors().empty() ? "" : f.Errors().front());
    EXPECT_EQ(ui->LoadAsset<GameObject>("Panel"), panel); // decoded once
    auto* hero = shared->LoadAsset<engine::SpriteAsset>("Hero");
    ASSERT_NE(hero, nullptr);
    // The same pointer, not an equal copy: the sprite's reference and a direct load share one
    // decoded texture.
    EXPECT_EQ(hero->texture(), shared->LoadAsset<engine::Texture2D>("atlas"));
    EXPECT_EQ(hero->texture()->width(), 8);
    EXPECT_FLOAT_EQ(hero->sprite()->rect.width, 4);
    EXPECT_FLOAT_EQ(hero->sprite()->border.x, 1);
    auto* material = shared->LoadAsset<engine::Material>("button");
    EXPECT_EQ(material->shader(), "UI/Default");
    EXPECT_FLOAT_EQ(material->GetFloat("_Cutoff"), 0.5f);
    EXPECT_EQ(material->GetColor("_Color"), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(material->GetTexture("_MainTex"), hero->texture());
    EXPECT_EQ(shared->LoadAsset<engine::TextAsset>("us")->text(), "hello=Hello");
    EXPECT_NE(shared->LoadAsset<engine::FontAsset>("sans")->Get(16), nullptr);

    // Wrong type or unknown name: null, and nothing logged.
    EXPECT_EQ(ui->LoadAsset("Panel", &engine::Texture2D::StaticType()), nullptr);
    EXPECT_EQ(ui->LoadAsset("Missing"), nullptr);
    // An asset that is not there is an ordinary answer. An asset that is there but cannot be
    // decoded does log an error, as the failures test shows.
    EXPECT_TRUE(f.Errors().empty());

    // Instantiated copies point at the shared assets.
    GameObject* copy = engine::Instantiate(*panel);
    ASSERT_NE(copy, nullptr);
    auto* holder = copy->GetComponentInChildren<SpriteHolder>();
    ASSERT_NE(holder, nullptr);
    // Copying the panel makes a new holder, but its references are carried over as they are and
    // the assets are not duplicated.
    EXPECT_EQ(holder->sprite.Get(), hero);
    EXPECT_EQ(holder->material.Get(), material);
}

TEST(AssetBundles, UnloadKeepsOrFreesLoadedAssets) {
    AssetFixture f;
    AssetBundle* shared = AssetBundle::LoadFromFile(f.content.shared);
    AssetBundle* ui = AssetBundle::LoadFromFile(f.content.ui);
    // The copy is made while both bundles are open; what happens to it as they close is the
    // subject of this test.
    GameObject* copy = engine::Instantiate(*ui->LoadAsset<GameObject>("Panel"));
    // The test asks through Refs whether an object still lives, because a Ref reads as null once
    // its object is freed, while a raw pointer could not be asked.
    Ref<SpriteHolder> holder(copy->GetComponentInChildren<SpriteHolder>());
    Ref<engine::TextAsset> text(shared->LoadAsset<engine::TextAsset>("us"));
    Ref<AssetBundle> uiRef(ui);

    // With false the bundle object goes and leaves the list of open bundles.
    ui->Unload(false);
    EXPECT_FALSE(uiRef);
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), (std::vector<AssetBundle*>{shared}));
    Ref<AssetBundle> sharedRef(shared);
    // With true the loaded assets go as well. That includes the sprite and the material, which
    // nobody loaded by name here: they came in through the panel.
    shared->Unload(true);
    EXPECT_FALSE(sharedRef);
    EXPECT_FALSE(text);
    ASSERT_TRUE(holder); // the copy stays; its references to the freed assets go null
    EXPECT_FALSE(holder->sprite);
    EXPECT_FALSE(holder->material);
    // Reopening works, and gives fresh assets.
    ASSERT_NE(AssetBundle::LoadFromFile(f.content.shared), nullptr);
    ASSERT_NE(AssetBundle::LoadFromFile(f.content.ui), nullptr);
    // Found by the name stored in the bundle, not by the path it was opened from.
    Ref<engine::TextAsset> again(
        f.assets.FindBundle("shared.vantrok")->LoadAsset<engine::TextAsset>("us"));
    AssetBundle::UnloadAllAssetBundles(true);
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    EXPECT_FALSE(again);
}

TEST(AssetBundles, FailuresLogOneLineNamingTheFile) {
    AssetFixture f;
    // A template whose dependency is not open does not load.
    AssetBundle* ui = AssetBundle::LoadFromFile(f.content.ui);
    EXPECT_EQ(ui->LoadAsset("Panel"), nullptr);
    // One line, although both the sprite and the material reference point into the closed bundle.
    // Fatal, since the next checks index the list.
    ASSERT_EQ(f.Errors().size(), 1u);
    // The start and the cause are looked for separately, which leaves the wording between them
    // free.
    EXPECT_NE(f.Errors()[0].find("Failed to load 'Panel' from bundle 'ui.vantrok': "),
              std::string::npos)
        << f.Errors()[0];
    EXPECT_NE(f.Errors()[0].find("bundle 'shared.vantrok' is not open"), std::string::npos);

    // The same bundle twice.
    EXPECT_EQ(AssetBundle::LoadFromFile(f.content.ui), nullptr);
    EXPECT_EQ(f.Errors().back(), "Failed to open bundle '" + f.content.ui +
                                     "': a bundle named 'ui.vantrok' is already open.");

    // Damaged and missing files.
    auto bytes = *engine::ReadFileBytes(f.content.shared);
    // Three missing bytes are enough to be noticed on opening. The shared bundle was never opened
    // in this test, so the error cannot be about a name already in use.
    bytes.resize(bytes.size() - 3);
    ASSERT_TRUE(engine::WriteFileAtomic(f.content.shared, bytes).ok());
    EXPECT_EQ(AssetBundle::LoadFromFile(f.content.shared), nullptr);
    EXPECT_EQ(f.Errors().back(),
              "Failed to open bundle '" + f.content.shared + "': truncated data.");
    EXPECT_EQ(AssetBundle::LoadFromFile(f.content.dir / "none.vantrok"), nullptr);
    // The last part is the system's own text for the error, passed on in the message.
    EXPECT_EQ(f.Errors().back(), "Failed to open bundle '" + (f.content.dir / "none.vantrok") +
                                     "': cannot open file: No such file or directory.");

    // A field of the wrong type in a downloaded asset fails that load instead of throwing.
    engine::BundleFileWriter odd;
    odd.SetName("odd.vantrok");
    odd.Add("Material", "m", std::string_view(R"({"shader": 3})"));
    ASSERT_TRUE(engine::WriteFileAtomic(f.content.dir / "odd.vantrok", odd.Finish()).ok());
    AssetBundle* oddBundle = AssetBundle::LoadFromFile(f.content.dir / "odd.vantrok");
    ASSERT_NE(oddBundle, nullptr);
    EXPECT_EQ(oddBundle->LoadAsset("m"), nullptr);
    EXPECT_EQ(f.Errors().back(),
              "Failed to load 'm' from bundle 'odd.vantrok': field 'shader' is a number, expected "
              "a string.");
    // One each for the panel, the repeated bundle, the cut file, the missing file and the odd
    // material.
    EXPECT_EQ(f.Errors().size(), 5u);
}

// The path is taken by value because the coroutine goes on after the caller's expression has
// ended, when a reference to a temporary would dangle. The log is a plain pointer, so it has to
// outlive the coroutine. Each request is looked at once before it is awaited, to record whether it
// was already done when the call returned.
engine::Routine LoadInRoutine(std::string path, std::vector<std::string>* log) {
    auto open = AssetBundle::LoadFromFileAsync(path);
    log->push_back(open->IsDone() ? "open done at once" : "open pending");
    co_await open;
    AssetBundle* bundle = open->assetBundle();
    log->push_back(bundle ? "opened " + bundle->bundleName() : "open failed");
    auto load = bundle->LoadAssetAsync("us", &engine::TextAsset::StaticType());
    log->push_back(load->IsDone() ? "load done at once" : "load pending");
    co_await load;
    // The cast relies on the request above having asked for the TextAsset type.
    log->push_back(static_cast<engine::TextAsset*>(load->asset())->text());
}

TEST(AssetBundles, AsyncRequestsFinishOnALaterFrame) {
    AssetFixture f;
    std::vector<std::string> log;
    // Coroutines are started on a component; the holder serves as one here and its fields stay
    // unset.
    auto* host = GameObject::Create("Host")->AddComponent<SpriteHolder>();
    host->StartCoroutine(LoadInRoutine(f.content.shared, &log));
    // Enough frames for both requests, which run one after the other because the routine awaits
    // the first before making the second.
    f.stepped.Frames(4);
    EXPECT_EQ(log, (std::vector<std::string>{"open pending", "opened shared.vantrok",
                                             "load pending", "hello=Hello"}));

    // A request that fails finishes too, with a null bundle, so code that waits for it is not left
    // hanging.
    auto failed = AssetBundle::LoadFromFileAsync(f.content.dir / "none.vantrok");
    f.stepped.Frames(1);
    EXPECT_TRUE(failed->IsDone());
    EXPECT_EQ(failed->assetBundle(), nullptr);
}

TEST(AssetBundles, CacheKeysDownloadsByHash) {
    AssetFixture f;
    auto bytes = *engine::ReadFileBytes(f.content.shared);
    auto hash = engine::Hash128::Of(bytes);
    // A file URL takes the same route through the cache as a download but needs no server, and one
    // frame is enough to finish it.
    std::string url = "file://" + f.content.shared;

    auto first = AssetBundle::LoadFromCacheOrDownload(url, hash);
    f.stepped.Frames(1);
    ASSERT_NE(first->assetBundle(), nullptr);
    EXPECT_TRUE(f.assets.Cache().Contains(hash));
    // Closed before the second request, since a bundle whose name is already open would be
    // refused.
    first->assetBundle()->Unload(true);

    // Served from the cache once the source is gone.
    ASSERT_TRUE(engine::RemoveAll(f.content.shared).ok());
    auto second = AssetBundle::LoadFromCacheOrDownload(url, hash);
    f.stepped.Frames(1);
    ASSERT_NE(second->assetBundle(), nullptr);
    EXPECT_EQ(second->assetBundle()->LoadAsset<engine::TextAsset>("us")->text(), "hello=Hello");

    // A download that does not match its hash is refused and not cached.
    auto other = engine::Hash128::Of(std::vector<uint8_t>{1});
    auto wrong = AssetBundle::LoadFromCacheOrDownload("file://" + f.content.ui, other);
    f.stepped.Frames(1);
    EXPECT_EQ(wrong->assetBundle(), nullptr);
    EXPECT_FALSE(f.assets.Cache().Contains(other));
    // Clearing succeeds although the second bundle, which was opened from the cache, has not been
    // unloaded.
    EXPECT_TRUE(engine::DownloadCache::ClearCache());
    EXPECT_FALSE(f.assets.Cache().Contains(hash));
    // The message nests: the cache's reason, with the expected hash, stands inside the one line
    // about the bundle.
    EXPECT_EQ(f.Errors().back(), "Failed to open bundle 'file://" + f.content.ui +
                                     "': Failed to cache bundle '" + other.ToString() +
                                     "': its content does not match its hash.");
}

TEST(Resources, LoadsLooseAssetsFromAFolderOrAnArchive) {
    AssetFixture f;
    // Names are asked for without their extensions, so "textures/icon" stands for both the PNG and
    // the sprite. The sprite's own texture reference uses that same name and must find the PNG,
    // not itself.
    const std::pair<std::string, std::string> files[] = {
        {"config/us.txt", "ui_ok=OK"},
        {"textures/icon.png", Png(2, 2)},
        {"textures/icon.sprite.json", R"({"texture": {"asset": "textures/icon"}})"},
        {"prefabs/Card.prefab.json",
         R"({"objects": [{"id": 1, "name": "Card", "components": [{"type": "SpriteHolder",
             "id": 2, "fields": {"sprite": {"asset": "textures/icon"}}}]}]})"},
    };
    engine::ZipWriter zip(f.content.dir / "package.apk");
    for (const auto& [path, text] : files) {
        f.content.dir.Write("Resources/" + path, text);
        // The archive gets the same files under the same paths, so both roots can be held to the
        // same expectations.
        ASSERT_TRUE(zip.AddBytes("Resources/" + path, text).ok());
    }
    // The archive has to be finished before an asset system reads from it.
    ASSERT_TRUE(zip.Commit().ok());

    // In the second root, the part after "!/" is a folder inside the archive.
    for (std::string root :
         {f.content.dir / "Resources", f.content.dir / "package.apk!/Resources"}) {
        // Lives for one pass of the loop, so each root is read by an asset system of its own.
        engine::AssetSystem assets({.cacheDir = f.content.dir / "cache", .resourcesRoot = root});
        auto* text = engine::Resources::Load<engine::TextAsset>("config/us");
        ASSERT_NE(text, nullptr) << root;
        EXPECT_EQ(text->text(), "ui_ok=OK");
        // Without a type the same object comes back, as this name has one kind of file.
        EXPECT_EQ(engine::Resources::Load("config/us"), text);
        // One name, two kinds: the type picks.
        auto* sprite = engine::Resources::Load<engine::SpriteAsset>("textures/icon");
        auto* texture = engine::Resources::Load<engine::Texture2D>("textures/icon");
        ASSERT_TRUE(sprite && texture) << root;
        EXPECT_EQ(sprite->texture(), texture);
        auto* card = engine::Resources::Load<GameObject>("prefabs/Card");
        ASSERT_NE(card, nullptr) << root;
        // The card's reference also says just "textures/icon"; the field holds a sprite, so the
        // sprite is what it gets.
        EXPECT_TRUE(card->GetComponent<SpriteHolder>()->sprite);
        EXPECT_EQ(engine::Resources::Load("config/none"), nullptr);
        // A name that climbs out of the root gives null, like one that does not exist.
        EXPECT_EQ(engine::Resources::Load("../outside"), nullptr);
        EXPECT_EQ(engine::Resources::Load<engine::Texture2D>("config/us"), nullptr);
    }
}

TEST(Resources, UnloadUnusedAssetsFreesWhatNoSceneObjectReaches) {
    AssetFixture f;
    AssetBundle* shared = AssetBundle::LoadFromFile(f.content.shared);
    // These Refs are for watching and do not keep anything alive: the text below is freed although
    // one points at it.
    Ref<engine::SpriteAsset> hero(shared->LoadAsset<engine::SpriteAsset>("Hero"));
    Ref<engine::Texture2D> atlas(hero->texture());
    Ref<engine::TextAsset> text(shared->LoadAsset<engine::TextAsset>("us"));
    auto* holder = GameObject::Create("Holder")->AddComponent<SpriteHolder>();
    // This is the reference that counts, because the holder is a component in the scene.
    holder->sprite = hero.Get();

    // Three assets are loaded. The holder reaches the sprite and the sprite reaches the atlas,
    // which leaves the text as the one to free.
    EXPECT_EQ(engine::Resources::UnloadUnusedAssets(), 1);
    EXPECT_FALSE(text);
    EXPECT_TRUE(hero);
    EXPECT_TRUE(atlas); // reached through the sprite

    // Destroyed at once, so that the holder is already gone when the next line looks for users.
    engine::Object::DestroyImmediate(holder->gameObject());
    // The sprite and the atlas. The atlas's one user was the sprite, and both go in the same call,
    // not the atlas in a later one.
    EXPECT_EQ(engine::Resources::UnloadUnusedAssets(), 2);
    EXPECT_FALSE(hero);
    EXPECT_FALSE(atlas);
    // The bundle stays open and loads them again.
    EXPECT_NE(shared->LoadAsset<engine::SpriteAsset>("Hero"), nullptr);
}

} // namespace
} // namespace vantrok::test

namespace vantrok::test {
namespace {

// Builds its own engine instead of using the fixture, because the test authority's certificate
// must be in the engine's options when it is constructed.
TEST(AssetBundles, DownloadsOverHttpsAreCachedByHash) {
    Content content;
    TestCertificateAuthority ca(content.dir.Path());
    // The certificate is issued for the loopback IP address, not for a host name.
    ServerCertificate cert = ca.Issue("server", "IP:127.0.0.1");
    // The server gives out a copy with the same bytes, so the hash taken from the original file
    // below fits the download.
    content.dir.Write("www/shared.vantrok", *engine::ReadFileText(content.shared));
    auto nginx = std::make_unique<LoopbackNginx>(NginxOptions{
        .root = content.dir / "www", .certFile = cert.certFile, .keyFile = cert.keyFile});
    engine::EngineDef def;
    def.fixedFrameTime = 0.02;
    def.caFile = ca.CertFile();
    engine::Engine engine(def);
    engine::AssetSystem assets({.cacheDir = content.dir / "cache"});
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(log);
    auto hash = engine::Hash128::Of(*engine::ReadFileBytes(content.shared));
    // Steps the engine until the request is done, and returns false if it never is, so that the
    // caller's assertion ends the test instead of a hang. The limit is 1000 rounds of 10 ms.
    auto wait = [&](const std::shared_ptr<engine::BundleOpenRequest>& request) {
        // Network I/O takes real time; bounded at about ten seconds.
        for (int i = 0; i < 1000 && !request->IsDone(); ++i) {
            engine.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return request->IsDone();
    };

    auto fetched = AssetBundle::LoadFromCacheOrDownload(nginx->Url("/shared.vantrok"), hash);
    ASSERT_TRUE(wait(fetched));
    ASSERT_NE(fetched->assetBundle(), nullptr) << fetched->Error();
    EXPECT_TRUE(assets.Cache().Contains(hash));
    // Unloaded after each successful open, so that the name is free for the next request of the
    // same bundle.
    fetched->assetBundle()->Unload(true);

    // A cached copy that was cut short is dropped and fetched again, mending the cache.
    auto cachedBytes = *engine::ReadFileBytes(assets.Cache().PathFor(hash));
    cachedBytes.resize(cachedBytes.size() / 2);
    ASSERT_TRUE(engine::WriteFileAtomic(assets.Cache().PathFor(hash), cachedBytes).ok());
    auto refetched = AssetBundle::LoadFromCacheOrDownload(nginx->Url("/shared.vantrok"), hash);
    ASSERT_TRUE(wait(refetched));
    ASSERT_NE(refetched->assetBundle(), nullptr) << refetched->Error();
    refetched->assetBundle()->Unload(true);
    // The file is read and hashed again, because a path that exists says nothing about whether its
    // content was mended.
    EXPECT_EQ(engine::Hash128::Of(*engine::ReadFileBytes(assets.Cache().PathFor(hash))), hash);

    // With the server gone, the same hash opens from the cache; an uncached one fails.
    std::string url = nginx->Url("/shared.vantrok");
    nginx.reset();
    auto cached = AssetBundle::LoadFromCacheOrDownload(url, hash);
    ASSERT_TRUE(wait(cached));
    ASSERT_NE(cached->assetBundle(), nullptr);
    EXPECT_EQ(cached->assetBundle()->LoadAsset<engine::TextAsset>("us")->text(), "hello=Hello");
    // The URL is the same as before but this hash was never cached, so the request has to go to
    // the network, where nobody answers any more.
    auto other = engine::Hash128::Of(std::vector<uint8_t>{7});
    auto missing = AssetBundle::LoadFromCacheOrDownload(url, other);
    ASSERT_TRUE(wait(missing));
    EXPECT_EQ(missing->assetBundle(), nullptr);
    // Just the start of the reason is compared, since the rest depends on how the connection
    // failed.
    EXPECT_TRUE(log->ContainsSubstring("Failed to open bundle '" + url + "': Failed to GET"));
}

} // namespace
} // namespace vantrok::test
