// The demo game's content chain, built with the built tools (examples/demo/build.sh): the package
// of 1.0.0, and the two published steps whose patch archives, applied as the host applies them,
// turn the shipped content into 1.0.2 byte for byte.

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_system.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/manifest_data.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/package.h"
#include "engine/core/scene.h"
#include "engine/core/scene_file.h"
#include "engine/core/transform.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/ui/ui_system.h"
#include "engine/zip/zip_reader.h"
#include "host/launch/develop_mode_controller.h"
#include "host/launch/language_dictionary.h"
#include "host/launch/scene_loaders.h"
#include "host/main.h"
#include "host/patch/patcher.h"
#include "script/lua_api.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

using Tree = std::map<std::string, std::vector<uint8_t>>;

// In order of release: each pair of neighbours names one patch archive.
const char* const kVersions[] = {"1.0.0", "1.0.1", "1.0.2"};
constexpr const char* kPublished = "site/patch/android/v1.0.0";

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Maps each path relative to root to the file's bytes. A root that cannot be listed fails the test
// but still returns an empty tree, so the caller goes on.
Tree ReadTree(const std::string& root) {
    Tree tree;
    auto files = engine::ListFilesRecursive(root);
    EXPECT_TRUE(files) << root;
    for (const std::string& path : files.value_or(std::vector<std::string>{})) {
        tree[path] = engine::ReadFileBytes(engine::JoinPath(root, path)).value();
    }
    return tree;
}

// Paths that differ between two trees, for a readable failure.
std::vector<std::string> Differences(const Tree& a, const Tree& b) {
    // Collecting both key sets first finds files that exist on one side only, and names each path
    // once, in sorted order.
    std::set<std::string> paths;
    for (const auto& [path, bytes] : a) {
        paths.insert(path);
    }
    for (const auto& [path, bytes] : b) {
        paths.insert(path);
    }
    std::vector<std::string> different;
    for (const std::string& path : paths) {
        auto left = a.find(path);
        auto right = b.find(path);
        // The two end checks have to come first, because an end iterator must not be dereferenced.
        if (left == a.end() || right == b.end() || left->second != right->second) {
            different.push_back(path);
        }
    }
    return different;
}

std::string Trim(std::string text) {
    // The parameter is unsigned because isspace is undefined for negative values, which a plain
    // char may hold.
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    // base() of the reverse iterator points just past the last character that is not blank. Text
    // of blanks only is already empty here, and the call erases nothing.
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

// Empty parts are kept: "a||b" gives "a", "" and "b", a text that ends in the separator gives a
// last empty part, and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The condition finds the next separator, and the step moves start behind it.
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// One line of an update manifest, with its fields parted by bars. Fields that the line does not
// have stay empty.
struct Operation {
    std::string op;
    std::string path;
    std::string md5;
};

std::vector<Operation> ReadUpdateManifest(const std::string& text) {
    std::vector<Operation> operations;
    // Skipping empty lines allows for a line break at the end of the file.
    for (const std::string& line : Split(text, '\n')) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields = Split(line, '|');
        // "del|a.vantrok" becomes the operation del with the path a.vantrok and no MD5. Trimming
        // also takes off a carriage return.
        Operation operation{Trim(fields[0]), fields.size() > 1 ? Trim(fields[1]) : "",
                            fields.size() > 2 ? Trim(fields[2]) : ""};
        operations.push_back(operation);
    }
    return operations;
}

// Installs one step into dataDir as the host does: del, new, and mod through the delta file
// unless the installed file already has the new MD5. Every rebuilt file must have the MD5 that
// its line names.
void ApplyPatchArchive(const std::string& archive, const std::string& dataDir,
                       const std::string& workDir) {
    // The folder is named after the archive, so files of one step do not mix with those of the
    // next.
    std::string unpacked = engine::JoinPath(workDir, engine::FileName(archive) + ".patch");
    std::unique_ptr<engine::ZipReader> zip = engine::ZipReader::Open(archive).value();
    // A failed assertion leaves only this function, so the caller has to check for a fatal failure
    // itself.
    ASSERT_NE(zip, nullptr) << archive;
    ASSERT_TRUE(zip->ExtractAll(unpacked));
    auto manifest = engine::ReadFileText(engine::JoinPath(unpacked, "update.manifest"));
    ASSERT_TRUE(manifest) << archive;
    for (const Operation& line : ReadUpdateManifest(*manifest)) {
        SCOPED_TRACE(archive + ": " + line.op + "|" + line.path);
        // An absolute path or one with ".." could reach outside the data folder, and an empty one
        // could mean the folder itself, which del would remove.
        ASSERT_FALSE(line.path.empty() || line.path.starts_with('/') ||
                     line.path.find("..") != std::string::npos);
        std::string installed = engine::JoinPath(dataDir, line.path);
        std::string source = engine::JoinPath(unpacked, line.path);
        if (line.op == "del") {
            ASSERT_TRUE(engine::RemoveAll(installed));
        } else if (line.op == "new") {
            // A new file may lie in a folder that this step introduces. Its MD5 is not compared
            // here; comparing the whole trees covers it.
            ASSERT_TRUE(engine::CreateDirectories(engine::ParentPath(installed)));
            ASSERT_TRUE(engine::WriteFileAtomic(installed, engine::ReadFileBytes(source).value(),
                                                engine::Durability::Fast));
        } else if (line.op == "mod") {
            ASSERT_TRUE(engine::PathExists(installed));
            // In this chain a delta has to change something: a file that already has the new MD5
            // fails the test instead of being passed over.
            ASSERT_NE(engine::ToHex(engine::Md5(engine::ReadFileBytes(installed).value())),
                      line.md5);
            // The delta is applied to the installed file while the result goes to another path;
            // the move then replaces the old file with the finished one.
            std::string rebuilt = engine::JoinPath(workDir, "rebuilt");
            host::Patcher::PatchDeltaFile(installed, source + ".delta", rebuilt);
            ASSERT_TRUE(engine::MoveFile(rebuilt, installed));
            EXPECT_EQ(engine::ToHex(engine::Md5(engine::ReadFileBytes(installed).value())),
                      line.md5);
        } else {
            FAIL() << "unknown operation";
        }
    }
}

// The demo built once per test into a fresh folder.
class DemoContent : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test looks at a half-built
    // folder.
    void SetUp() override {
        ProcessResult run = RunProcess({std::string(VANTROK_SOURCE_DIR) + "/examples/demo/build.sh",
                                        "--tools", VANTROK_BINARY_DIR, "--out", m_dir.Path()},
                                       120);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }

    std::string Out(const std::string& path) const { return m_dir / path; }
    // The complete content of a version as the build left it, which is the expected result for
    // packages and patches.
    Tree Version(const std::string& version) const { return ReadTree(Out("trees/" + version)); }

    TempDir m_dir{"demo"};
};

TEST_F(DemoContent, PackageShipsVersionOneWithItsScenesAndTexts) {
    std::unique_ptr<engine::Package> package = engine::Package::Open(Out("package.zip")).value();
    const engine::PackageInfo& info = package->Info();
    EXPECT_TRUE(info.isArchive);
    EXPECT_EQ(info.identifier, "com.quorvane.demo");
    EXPECT_EQ(info.version, "1.0.0");
    EXPECT_EQ(info.startScene, "launch");
    std::set<std::string> scenes(info.scenes.begin(), info.scenes.end());
    EXPECT_EQ(scenes, (std::set<std::string>{"launch", "main", "reload"}));

    // The shipped archive holds exactly the 1.0.0 tree, and zipNum.txt counts its entries.
    std::unique_ptr<engine::ZipReader> outer = engine::ZipReader::Open(Out("package.zip")).value();
    ASSERT_NE(outer, nullptr);
    const engine::ZipEntry* shipped = outer->Find("assets/StreamingAssets.zip");
    ASSERT_NE(shipped, nullptr);
    // The content archive is itself an entry of the package, so it is read into memory and opened
    // from there.
    std::unique_ptr<engine::ZipReader> archive =
        engine::ZipReader::OpenBytes(outer->Read(*shipped).value()).value();
    ASSERT_NE(archive, nullptr);
    Tree extracted;
    for (const engine::ZipEntry& entry : archive->Entries()) {
        extracted[entry.name] = archive->Read(entry).value();
    }
    Tree tree = Version("1.0.0");
    // The comparison works both ways: a file missing from the archive and one too many both show
    // up by name.
    EXPECT_EQ(Differences(extracted, tree), std::vector<std::string>{});
    // The size has to be taken before the lookups below, because operator[] adds an empty entry
    // for a path that is missing and would raise the count.
    EXPECT_EQ(package->ReadText("assets/zipNum.txt"), std::to_string(tree.size()));
    EXPECT_EQ(Text(tree["appVersion.txt"]), "1.0.0");
    EXPECT_EQ(Text(tree["version.txt"]), "1.0.0");

    // Every launch text is in the built-in dictionary.
    std::optional<std::string> us = package->ReadText("Resources/config/us.txt");
    ASSERT_TRUE(us);
    auto texts = host::ParseLanguageDictionary(*us);
    ASSERT_TRUE(texts) << texts.error();
    namespace keys = host::launch_keys;
    for (std::string_view key :
         {keys::kCreated, keys::kNoNetwork, keys::kNoNetworkButton, keys::kExtracting,
          keys::kUpdating, keys::kDownloading, keys::kDownloadFailed, keys::kNewerPackage,
          keys::kStoreButton, keys::kConfirmButton, keys::kSecondButton, keys::kVersionCheckFailed,
          keys::kUpdateSizeBefore, keys::kUpdateSizeAfter}) {
        // Relies on LaunchText throwing for a key that has no text.
        EXPECT_NO_THROW(host::LaunchText(*texts, key)) << key;
    }

    // The scenes read, and the main one holds the launch screen, with its widgets, at the paths
    // the game manager looks up. Read as detached trees, so that no component starts.
    engine::Engine engine;
    // Scene files create components by type name; these calls keep the types linked in.
    engine::RegisterUiTypes();
    for (const engine::TypeInfo* type :
         {&host::Main::StaticType(), &host::DevelopModeController::StaticType(),
          &host::LoadAsyncScene::StaticType(), &host::ReloadGame::StaticType()}) {
        ASSERT_FALSE(type->name.empty());
    }
    // Shared by the three scenes, so the lookups below see the objects of all of them together.
    std::vector<std::unique_ptr<engine::GameObject>> roots;
    for (const char* scene : {"launch", "reload", "main"}) {
        std::string file = std::string(scene) + ".scene.json";
        std::optional<std::string> text = package->ReadText("scenes/" + file);
        ASSERT_TRUE(text) << file;
        engine::Status read = engine::ReadSceneFile(*text, file, roots);
        ASSERT_TRUE(read) << read.error();
    }
    // The part before the first slash selects a root object, and its transform looks up the rest.
    // For "Launch/UI/LaunchCanvas" that is the root "Launch" and the path "UI/LaunchCanvas". A
    // path without a slash is the root itself, and an unknown one gives null.
    auto find = [&roots](std::string_view path) -> engine::GameObject* {
        std::string_view first = path.substr(0, path.find('/'));
        for (const auto& root : roots) {
            if (root->GetName() == first) {
                if (first.size() == path.size()) {
                    return root.get();
                }
                engine::Transform* found = root->transform()->Find(path.substr(first.size() + 1));
                return found != nullptr ? found->gameObject() : nullptr;
            }
        }
        return nullptr;
    };
    const std::string loading = "Launch/UI/LaunchCanvas/emploading";
    const std::string dialog = loading + "/RemindDialog";
    // Each path comes with the component that its object must carry; null means that the object
    // only has to exist.
    const std::pair<std::string, const char*> objects[] = {
        {"Main", "Main"},
        {"GameManager", nullptr},
        {"DevelopModeController", "DevelopModeController"},
        {"LoadAsyncScene", "LoadAsyncScene"},
        {"reload", "ReloadGame"},
        {"Launch/UI/LaunchCanvas", "Canvas"},
        {loading, nullptr},
        {loading + "/sldLoading", "Slider"},
        {loading + "/sldLoading/txtContent", "Text"},
        {loading + "/sldLoading/txtAppInfo", "Text"},
        {loading + "/sldLoading/txtDevelpModeInfo", "Text"},
        {dialog + "/txtContent", "Text"},
        {dialog + "/Buttons/Button1", "Button"},
        {dialog + "/Buttons/Button1/Text", "Text"},
        {dialog + "/Buttons/Button2", "Button"},
        {dialog + "/Buttons/Button2/Text", "Text"},
    };
    for (const auto& [path, component] : objects) {
        engine::GameObject* object = find(path);
        ASSERT_NE(object, nullptr) << path;
        if (component != nullptr) {
            EXPECT_NE(object->GetComponent(component), nullptr) << path << ": " << component;
        }
    }
    // The dialog has to be stored inactive. It was still found above, so the lookup reaches
    // inactive objects as well.
    EXPECT_FALSE(find(dialog)->activeSelf());
}

TEST_F(DemoContent, PublishesTwoStepsWithEveryKindOfChange) {
    // Parsing without exceptions turns malformed text into a discarded value, and a missing file
    // is read as "null". Neither is an object, so one assertion below catches both.
    nlohmann::json record = nlohmann::json::parse(
        engine::ReadFileText(Out("site/patch/android/appversion.json")).value_or("null"), nullptr,
        false);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record.value("version", ""), "1.0.0");
    EXPECT_EQ(record.value("forceupdate", ""), "0");
    EXPECT_FALSE(record.value("url", "").empty());
    // The whole text is compared, so the order, oldest first, and the absence of a final line
    // break are fixed as well.
    EXPECT_EQ(engine::ReadFileText(Out(std::string(kPublished) + "/version.manifest")).value(),
              "1.0.0\n1.0.1\n1.0.2");

    for (int step = 1; step < 3; ++step) {
        // Step 1 gives 1.0.0-1.0.1.zip and step 2 gives 1.0.1-1.0.2.zip.
        std::string name = std::string(kVersions[step - 1]) + "-" + kVersions[step] + ".zip";
        SCOPED_TRACE(name);
        std::unique_ptr<engine::ZipReader> zip =
            engine::ZipReader::Open(Out(std::string(kPublished) + "/" + name)).value();
        ASSERT_NE(zip, nullptr);
        const engine::ZipEntry* manifest = zip->Find("update.manifest");
        const engine::ZipEntry* version = zip->Find("version.txt");
        ASSERT_TRUE(manifest && version);
        EXPECT_EQ(Text(zip->Read(*version).value()), kVersions[step]);
        std::vector<Operation> operations = ReadUpdateManifest(Text(zip->Read(*manifest).value()));
        ASSERT_FALSE(operations.empty());
        // Lines are applied in order, so with version.txt last the installed content names the new
        // version only after all other changes are in place.
        EXPECT_EQ(operations.back().op + "|" + operations.back().path, "new|version.txt");
        // Each kind of change reaches both a script bundle and an asset bundle.
        for (const char* op : {"del", "new", "mod"}) {
            // The folder decides which flag a bundle sets: those under lua64/ are script bundles,
            // the others asset bundles. Files without the bundle extension, such as version.txt,
            // do not count.
            bool script = false, asset = false;
            for (const Operation& operation : operations) {
                if (operation.op == op && operation.path.ends_with(".vantrok")) {
                    (operation.path.starts_with("lua64/") ? script : asset) = true;
                }
            }
            EXPECT_TRUE(script && asset) << op;
        }
    }
}

TEST_F(DemoContent, BothPatchesTurnTheShippedTreeIntoTheNewestByteForByte) {
    std::string data = Out("data");
    ASSERT_TRUE(engine::CreateDirectories(data));
    // Lays out the shipped content file by file, as the starting point for the patches.
    for (const auto& [path, bytes] : Version("1.0.0")) {
        ASSERT_TRUE(engine::CreateDirectories(engine::ParentPath(engine::JoinPath(data, path))));
        ASSERT_TRUE(
            engine::WriteFileAtomic(engine::JoinPath(data, path), bytes, engine::Durability::Fast));
    }
    // The second archive works on the result of the first, so the steps have to run in this order.
    for (int step = 1; step < 3; ++step) {
        std::string archive = Out(std::string(kPublished) + "/" + kVersions[step - 1] + "-" +
                                  kVersions[step] + ".zip");
        ApplyPatchArchive(archive, data, Out("work"));
        // Stops here when an assertion inside ApplyPatchArchive failed, since that ended only the
        // function and not this test.
        ASSERT_FALSE(HasFatalFailure());
        // Comparing after each step shows which archive went wrong. It also finds files that a
        // step should have deleted and left behind.
        EXPECT_EQ(Differences(ReadTree(data), Version(kVersions[step])), std::vector<std::string>{})
            << "after " << kVersions[step];
    }
}

// Every asset of every version decodes: textures, sprites, the level table, and the templates
// with their components and their references into other bundles.
TEST_F(DemoContent, EveryAssetOfEveryVersionLoads) {
    // Declared before the asset systems, so it outlives each of them. The component types are
    // registered before any template is loaded, because templates name them as text.
    engine::Engine engine;
    engine::RegisterUiTypes();
    for (const char* version : kVersions) {
        SCOPED_TRACE(version);
        // A new system for each version starts without open bundles. The versions hold bundles of
        // the same names, which would otherwise meet in one system.
        engine::AssetSystem assets({.cacheDir = Out("bundle-cache")});
        std::vector<engine::AssetBundle*> bundles;
        for (const auto& [path, bytes] : Version(version)) {
            // Script bundles are left to the next test, which reads them directly.
            if (path.ends_with(".vantrok") && !path.starts_with("lua64/")) {
                engine::AssetBundle* bundle =
                    assets.OpenFile(Out("trees/" + std::string(version) + "/" + path));
                ASSERT_NE(bundle, nullptr) << path;
                bundles.push_back(bundle);
            }
        }
        // Guards against a pass that checked next to nothing because the tree held few bundles.
        ASSERT_GE(bundles.size(), 5u);
        // Loading starts only after all bundles are open, since a template may refer to an asset
        // in another one.
        for (engine::AssetBundle* bundle : bundles) {
            for (const std::string& name : bundle->GetAllAssetNames()) {
                EXPECT_NE(bundle->LoadAsset(name), nullptr) << bundle->GetName() << ": " << name;
            }
        }
    }
}

// Every script compiles, every module it requires is in the same version's script bundles, and
// every bundle and template it loads is in that version's content.
TEST_F(DemoContent, ScriptsOfEveryVersionFindTheirModulesAndAssets) {
    // Finds require "a.b" and require("a.b") alike and captures the module name. Only literal
    // names in double quotes are seen; one put together at run time is not checked.
    const std::regex require(R"re(require\s*\(?\s*"([^"]+)")re");
    // For a call such as :LoadPrefab("ui/panel", {"Panel"}) group 2 is the bundle name and group 3
    // the asset. Of a list of assets only the first is captured.
    const std::regex load(R"re(:(LoadPrefab|LoadPrefabSync)\("([^"]+)",\s*\{?"([^"]+)")re");
    for (const char* version : kVersions) {
        SCOPED_TRACE(version);
        Tree tree = Version(version);
        std::map<std::string, std::string> scripts; // "game/App.lua" -> source
        for (const auto& [path, bytes] : tree) {
            if (!path.starts_with("lua64/")) {
                continue;
            }
            auto bundle =
                engine::BundleFile::OpenFile(Out("trees/" + std::string(version) + "/" + path));
            ASSERT_TRUE(bundle) << path << ": " << bundle.error();
            for (const engine::BundleEntryInfo& entry : (*bundle)->Entries()) {
                // Scripts of all bundles share one map, so a module may be found in another bundle
                // than the script that requires it.
                scripts[entry.name] = Text((*bundle)->Read(entry).value());
            }
        }
        ASSERT_TRUE(scripts.contains("Main.lua") && scripts.contains("init.lua"));

        lua_State* L = luaL_newstate();
        for (const auto& [name, source] : scripts) {
            // Compiles the source without running it, so the scripts need none of the host's
            // functions here.
            int status = luaL_loadbuffer(L, source.data(), source.size(), name.c_str());
            // The message is read only after a failure; after a success the top of the stack is a
            // function, for which lua_tostring gives null.
            EXPECT_EQ(status, 0) << (status != 0 ? lua_tostring(L, -1) : "");
            // Clears the compiled function or the message, so the stack does not grow with each
            // script.
            lua_settop(L, 0);
            for (std::sregex_iterator it(source.begin(), source.end(), require), end; it != end;
                 ++it) {
                std::string module = (*it)[1];
                // A module named with dots maps to a path: "game.App" is looked up as
                // game/App.lua.
                std::replace(module.begin(), module.end(), '.', '/');
                EXPECT_TRUE(scripts.contains(module + ".lua")) << name << " requires " << module;
            }
            for (std::sregex_iterator it(source.begin(), source.end(), load), end; it != end;
                 ++it) {
                std::string bundleName = std::string((*it)[2]) + ".vantrok";
                std::string asset = (*it)[3];
                // Has to come before tree[bundleName], which would add an empty entry for a
                // missing bundle and so falsify the set of present bundles below.
                ASSERT_TRUE(tree.contains(bundleName)) << name << " loads " << bundleName;
                // The reader gets its own copy of the bytes, so the tree stays unchanged for later
                // scripts.
                auto bundle = engine::BundleFile::OpenBytes(
                    std::make_shared<std::vector<uint8_t>>(tree[bundleName]));
                ASSERT_TRUE(bundle) << bundleName << ": " << bundle.error();
                EXPECT_NE((*bundle)->Find(asset), nullptr) << name << " loads " << asset;
            }
        }
        lua_close(L);

        // The manifest lists every asset bundle of the tree.
        auto manifestBundle = engine::BundleFile::OpenBytes(
                                  std::make_shared<std::vector<uint8_t>>(tree["StreamingAssets"]))
                                  .value();
        const engine::BundleEntryInfo* entry = manifestBundle->Find("AssetBundleManifest");
        ASSERT_NE(entry, nullptr);
        auto manifest = engine::ManifestData::Parse(Text(manifestBundle->Read(*entry).value()));
        ASSERT_TRUE(manifest) << manifest.error();
        // Comparing two sets finds errors in both directions: a bundle that the manifest leaves
        // out, and a listed one that the tree lacks. The manifest's own bundle has no extension,
        // so it is not expected in the list, and neither are the script bundles.
        std::set<std::string> listed, present;
        for (const auto& bundle : manifest->Bundles()) {
            listed.insert(bundle.name);
        }
        for (const auto& [path, bytes] : tree) {
            if (path.ends_with(".vantrok") && !path.starts_with("lua64/")) {
                present.insert(path);
            }
        }
        EXPECT_EQ(listed, present);
    }
}

} // namespace
} // namespace vantrok::test
