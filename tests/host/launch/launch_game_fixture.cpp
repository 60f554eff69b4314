/*
 * Packs a game into a temporary directory as a zip within a zip and steps it by frames. The
 * constructor clears process-wide host state, writes content.zip, embeds its bytes in package.apk,
 * and points the engine, the asset system and the local activity at that package. It only
 * registers the scene builders; nothing loads until Start() asks for "launch", after which
 * Frames() drives everything. The destructor takes these parts down in a fixed order, because the
 * activity's extraction can outlast the engine.
 */
#include "tests/host/launch/launch_game_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "host/core/facade.h"
#include "host/launch/develop_mode_controller.h"
#include "host/launch/language_dictionary.h"
#include "host/launch/scene_loaders.h"
#include "host/main.h"
#include "host/services/android_plugins.h"

namespace vantrok::test {

namespace {

using engine::GameObject;

// Each key gets a dictionary entry in the constructor. A launch text whose key is missing from the
// dictionary throws, so a key newly used by the launch has to be added here as well.
const char* const kKeys[] = {"ui_tyxx_tips1835", "ui_tyxx_tips1924", "ui_tyxx_button1925",
                             "ui_tyxx_tips1864", "ui_tyxx_tips1836", "ui_tyxx_tips1889",
                             "ui_tyxx_tips1890", "ui_tyxx_tips1891", "ui_tyxx_button1918",
                             "ui_tyxx_tips1892", "ui_tyxx_tips1893", "ui_tyxx_tips1900",
                             "ui_tyxx_tips1901", "ui_tyxx_tips1902"};

// The active flag is set while the object is still detached, so an inactive child never joins the
// tree active. The parent takes ownership; the returned pointer only borrows.
GameObject* Child(GameObject& parent, const char* name, bool active = true) {
    auto child = GameObject::CreateDetached(name);
    child->SetActive(active);
    return GameObject::Attach(std::move(child), parent);
}

engine::Status BuildLaunch(std::vector<std::unique_ptr<GameObject>>& roots) {
    roots.push_back(GameObject::CreateDetached("DevelopModeController"));
    roots.back()->AddComponent<host::DevelopModeController>();
    roots.push_back(GameObject::CreateDetached("LoadAsyncScene"));
    roots.back()->AddComponent<host::LoadAsyncScene>();
    roots.push_back(GameObject::CreateDetached("Reporter"));
    return engine::Status::Success();
}

engine::Status BuildMain(std::vector<std::unique_ptr<GameObject>>& roots) {
    roots.push_back(GameObject::CreateDetached("Main"));
    roots.back()->AddComponent<host::Main>();
    roots.push_back(GameObject::CreateDetached("GameManager"));
    roots.push_back(GameObject::CreateDetached("DevelopModeController"));
    roots.back()->AddComponent<host::DevelopModeController>();
    roots.push_back(GameObject::CreateDetached("Launch"));
    GameObject* canvas = Child(*Child(*roots.back(), "UI"), "LaunchCanvas");
    GameObject* loading = Child(*canvas, "emploading");
    GameObject* slider = Child(*loading, "sldLoading");
    Child(*slider, "txtContent");
    Child(*slider, "txtAppInfo");
    Child(*slider, "txtDevelpModeInfo");
    GameObject* dialog = Child(*loading, "RemindDialog", false);
    Child(*dialog, "txtContent");
    GameObject* buttons = Child(*dialog, "Buttons");
    Child(*Child(*buttons, "Button1"), "Text");
    Child(*Child(*buttons, "Button2"), "Text");
    return engine::Status::Success();
}

engine::Status BuildReload(std::vector<std::unique_ptr<GameObject>>& roots) {
    roots.push_back(GameObject::CreateDetached("reload"));
    roots.back()->AddComponent<host::ReloadGame>();
    return engine::Status::Success();
}

} // namespace

LaunchGame::LaunchGame(GameOptions options) {
    // These values are static and outlive a game, so without the resets a second LaunchGame in the
    // same process would start from what the first one left.
    host::AndroidPlugins::obbFileCorrect = false;
    host::DevelopModeController::ResetForTests();
    host::GameManager::initialize = false;
    host::AppFacade::Release();

    std::string dictionary;
    for (const char* key : kKeys) {
        dictionary += fmt::format("{}|text of {}#", key, key);
    }
    // The default content carries the text "shipped content", which the damagedArchive option
    // looks for in the raw archive bytes. Custom entries combined with that option must contain it
    // too, stored uncompressed.
    ZipEntries content = options.shipped.empty() ? ZipEntries{{"files.txt", "a.txt|0123\n"},
                                                              {"a.txt", "shipped content"}}
                                                 : options.shipped;
    std::string shipped = dir / "content.zip";
    WriteZip(shipped, content);
    auto shippedBytes = engine::ReadFileBytes(shipped).value();
    std::string archive(shippedBytes.begin(), shippedBytes.end());
    if (options.damagedArchive) {
        // Flipping the lowest bit turns the "s" (0x73) into "r" (0x72): the archive keeps its
        // length and structure, and only the entry's content stops matching its checksum.
        archive[archive.find("shipped content")] ^= 0x01;
    }
    ZipEntries package = {
        {"package.json",
         fmt::format(R"({{"identifier": "{}", "version": "1.0.0", "versionCode": {}, )"
                     R"("startScene": "launch", "scenes": ["launch", "main", "reload"]}})",
                     AndroidPackage::kIdentifier, AndroidPackage::kVersionCode)},
        {"Resources/config/us.txt", dictionary},
        {"assets/StreamingAssets.zip", archive},
        {"assets/zipNum.txt", std::to_string(content.size())},
    };
    for (const auto& [name, text] : options.contentFiles) {
        package.emplace_back("assets/" + name, text);
    }
    std::string apk = dir / "package.apk";
    WriteZip(apk, package);

    engine::EngineDef def;
    def.fixedFrameTime = options.frameTime;
    def.caFile = options.caFile;
    def.app.platform = engine::PlatformProfile::Android;
    def.app.identifier = AndroidPackage::kIdentifier;
    def.app.version = "1.0.0";
    def.app.versionCode = AndroidPackage::kVersionCode;
    def.app.dataPath = apk;
    def.app.persistentDataPath = PersistentPath();
    def.app.temporaryCachePath = dir / "cache";
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(engine::CreateDirectories(def.app.persistentDataPath).ok());
    engine = std::make_unique<engine::Engine>(std::move(def));
    // The "!/Resources" suffix roots the resources inside the package, so "config/us" resolves to
    // the dictionary entry written above.
    assets = std::make_unique<engine::AssetSystem>(engine::AssetSystemDef{
        .cacheDir = dir / "bundle-cache", .resourcesRoot = apk + "!/Resources", .web = nullptr});
    activity = sdk::LocalActivity::Install({.packagePath = apk, .dataPath = DataPath()});
    engine->Scenes().RegisterBuiltIn("launch", BuildLaunch);
    engine->Scenes().RegisterBuiltIn("main", BuildMain);
    engine->Scenes().RegisterBuiltIn("reload", BuildReload);
}

// The explicit resets make the engine go before the facade is released; left to member
// destruction, it would go after this body. Waiting for the extraction comes before Uninstall, and
// both before the temporary directory is deleted, so no thread still works on its files.
LaunchGame::~LaunchGame() {
    assets.reset();
    engine.reset();
    host::AppFacade::Release();
    activity->WaitForExtraction();
    sdk::LocalActivity::Uninstall();
}

// A failed load returns from this function only; the calling test goes on.
void LaunchGame::Start() {
    ASSERT_TRUE(engine->Scenes().LoadScene("launch").ok());
}

// Each step advances the game by GameOptions::frameTime, so at the default 0.1 ten frames make one
// second of game time.
void LaunchGame::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        engine->Step();
    }
}

host::GameManager* LaunchGame::Manager() const {
    return host::AppFacade::Instance().GetManager<host::GameManager>("GameManager");
}

} // namespace vantrok::test
