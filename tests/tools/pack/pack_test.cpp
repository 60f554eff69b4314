/*
 * Packs small made-up game folders and checks what comes out, or which sentence a refusal gives. A
 * test writes files into a temporary folder, reads pack.json into a PackConfig and then passes
 * both on, since the later calls take the config. Some tests stop at the content tree, which holds
 * output paths and their bytes in memory, and look inside its bundles. Others run the full pack
 * and read the package back from disk, and one starts the built program to check exit statuses.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include "engine/animation/animator_controller.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_system.h"
#include "engine/assets/bundle_file.h"
#include "engine/audio/audio_clip.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/render/mesh.h"
#include "tests/common/temp_dir.h"
#include "tests/tools/run_tool.h"
#include "tools/pack/packer.h"

namespace {

using Names = std::vector<std::string>;
using vantrok::test::TempDir;

// A small game's content: bundles that reference each other, a variant, per-file bundles, a
// listed bundle, scripts, scenes, built-in resources and a switch file.
void WriteContent(const TempDir& dir, bool reversed = false) {
    // A vector keeps the order of writing, which the reversed form depends on. The versions 1.2.0
    // and 1.2.5 differ, so a mix-up shows in the version files.
    std::vector<std::pair<std::string, std::string>> files = {
        {"pack.json", R"({"identifier": "com.quorvane.test", "version": "1.2.0", "versionCode": 3,
                         "contentVersion": "1.2.5", "startScene": "start",
                         "bundles": [{"name": "extra/Listed", "assets": ["config/extra.txt"]}]})"},
        {"Bundles/shared/atlas.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels"},
        {"Bundles/shared/Hero.sprite.json",
         R"({"texture": {"asset": "shared/atlas.png"}, "rect": [0, 0, 8, 8]})"},
        {"Bundles/ui/common/bundle.json", R"({"variant": "hd"})"},
        {"Bundles/ui/common/button.mat.json",
         R"({"shader": "UI/Default", "properties": {"_MainTex": {"asset": "shared/atlas.png"}}})"},
        {"Bundles/ui/Panel/Panel.prefab.json",
         R"({"name": "Panel", "components": [{"type": "Image",
             "material": {"asset": "ui/common/button.mat.json"},
             "sprite": {"asset": "shared/Hero.sprite.json"}}]})"},
        {"Bundles/icons/bundle.json", R"({"per": "file"})"},
        {"Bundles/icons/gold.png", "gold"},
        {"Bundles/icons/sub/gem.png", "gem"},
        {"Bundles/config/us.txt", "hello=Hello"},
        {"Bundles/config/extra.txt", "listed elsewhere"},
        {"Bundles/config/.hidden", "skipped"},
        {"Lua/Main.lua", "function Main() end"},
        {"Lua/net/NetWork.lua", "return {}"},
        {"Scenes/start.scene.json", R"({"objects": []})"},
        {"Scenes/main.scene.json", R"({"objects": []})"},
        {"Resources/config/us.txt", "ui_ok=OK"},
        {"StreamingAssets/developmode.txt", "0"},
    };
    // The same bytes, created last to first: a directory scan may then return another order, and
    // output that followed it would change.
    if (reversed) {
        std::reverse(files.begin(), files.end());
    }
    for (const auto& [path, text] : files) {
        dir.Write(path, text);
    }
}

// Builds the tree in memory only. It uses EXPECT because the ASSERT macros return without a value,
// which does not compile in a function that returns one. After a failed build the caller gets an
// empty tree.
tools::ContentTree Build(const TempDir& dir) {
    tools::PackConfig config;
    EXPECT_TRUE(tools::ReadPackConfig(dir.Path(), config).ok());
    auto tree = tools::BuildContentTree(dir.Path(), config);
    EXPECT_TRUE(tree) << tree.error();
    return tree ? *std::move(tree) : tools::ContentTree{};
}

std::string EntryText(const tools::ContentTree& tree, const std::string& bundle,
                      const std::string& entry) {
    auto it = tree.files.find(bundle);
    if (it == tree.files.end()) {
        return "<no bundle " + bundle + ">";
    }
    auto file = engine::BundleFile::OpenBytes(std::make_shared<std::vector<uint8_t>>(it->second));
    if (!file) {
        return "<" + file.error() + ">";
    }
    const auto* info = (*file)->Find(entry);
    if (!info) {
        return "<no entry " + entry + ">";
    }
    auto bytes = (*file)->Read(*info).value();
    return info->kind + ":" + std::string(bytes.begin(), bytes.end());
}

// Maps entry names to contents. The map sorts by name, so the order inside the archive plays no
// part. An archive that does not open fails the test and gives an empty map.
std::map<std::string, std::vector<uint8_t>> ReadZip(const std::vector<uint8_t>& bytes) {
    std::map<std::string, std::vector<uint8_t>> out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays the caller's. The bytes must outlive
    // the archive, which is closed before this function returns.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr);
    if (!archive) {
        // libzip takes over the source only when the open succeeds, so after a failure it has to
        // be freed here.
        zip_source_free(source);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        std::vector<uint8_t> data(stat.size);
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        // An empty entry has nothing to read but is still recorded, so that it counts among the
        // files.
        if (stat.size > 0) {
            zip_fread(file, data.data(), data.size());
        }
        zip_fclose(file);
        // The name belongs to the archive, so it is copied into the map key before zip_close.
        out[stat.name] = std::move(data);
    }
    zip_close(archive);
    return out;
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Pack, BundlesManifestAndDependencies) {
    TempDir dir;
    WriteContent(dir);
    auto tree = Build(dir);

    // A bundle is named after its folder below Bundles/, in lower case: ui/Panel becomes
    // ui/panel.vantrok. A variant goes before the suffix, as in ui/common.hd.vantrok, and "per":
    // "file" gives each image under icons its own bundle, subfolders included. The script bundles
    // and the manifest bundle are not in this list.
    EXPECT_EQ(tree.manifest.AllBundleNames(),
              (Names{"config.vantrok", "extra/listed.vantrok", "icons/gold.vantrok",
                     "icons/sub/gem.vantrok", "shared.vantrok", "ui/common.hd.vantrok",
                     "ui/panel.vantrok"}));
    EXPECT_EQ(tree.manifest.BundleNamesWithVariant(), (Names{"ui/common.hd.vantrok"}));
    EXPECT_EQ(tree.manifest.DirectDependencies("ui/panel.vantrok"),
              (Names{"shared.vantrok", "ui/common.hd.vantrok"}));
    // The panel reaches shared twice, by its sprite and through the button material's texture, yet
    // the list names it once.
    EXPECT_EQ(tree.manifest.AllDependencies("ui/panel.vantrok"),
              (Names{"shared.vantrok", "ui/common.hd.vantrok"}));
    EXPECT_EQ(tree.manifest.AllDependencies("ui/common.hd.vantrok"), (Names{"shared.vantrok"}));
    // Hero.sprite.json does refer to atlas.png, but both sit in shared, and a reference within one
    // bundle makes no dependency.
    EXPECT_TRUE(tree.manifest.AllDependencies("shared.vantrok").empty());
    for (const auto& name : tree.manifest.AllBundleNames()) {
        EXPECT_EQ(tree.manifest.BundleHash(name), engine::Hash128::Of(tree.files.at(name))) << name;
    }

    // References become entry and bundle names; the manifest bundle holds the manifest.
    nlohmann::json panel = nlohmann::json::parse(
        EntryText(tree, "ui/panel.vantrok", "Panel").substr(std::string("GameObject:").size()));
    // The source path ui/common/button.mat.json has become bundle name plus entry name. The double
    // braces matter: a list of pairs makes a JSON object, while {"asset", "x"} alone would be an
    // array of two strings.
    EXPECT_EQ(panel["components"][0]["material"],
              (nlohmann::json{{"asset", "ui/common.hd.vantrok/button"}}));
    EXPECT_EQ(panel["components"][0]["sprite"], (nlohmann::json{{"asset", "shared.vantrok/Hero"}}));
    EXPECT_EQ(EntryText(tree, "config.vantrok", "us"), "TextAsset:hello=Hello");
    EXPECT_EQ(EntryText(tree, "shared.vantrok", "atlas").substr(0, 10), "Texture2D:");
    EXPECT_EQ(EntryText(tree, "ui/common.hd.vantrok", "button").substr(0, 9), "Material:");
    EXPECT_EQ(EntryText(tree, "extra/listed.vantrok", "extra"), "TextAsset:listed elsewhere");
    auto manifest =
        engine::ManifestData::Parse(EntryText(tree, "StreamingAssets", "AssetBundleManifest")
                                        .substr(std::string("AssetBundleManifest:").size()));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->Serialize(), tree.manifest.Serialize());

    // Scripts, one bundle per folder; the version files; files.txt lists everything else.
    EXPECT_EQ(EntryText(tree, "lua64/lua.vantrok", "Main.lua"), "TextAsset:function Main() end");
    // Script entries keep their path below Lua/ with its case and extension, while asset entries
    // go by the bare file name. The folder net also gives the bundle its name, lua_net.
    EXPECT_EQ(EntryText(tree, "lua64/lua_net.vantrok", "net/NetWork.lua"), "TextAsset:return {}");
    EXPECT_EQ(Text(tree.files.at("version.txt")), "1.2.5");
    EXPECT_EQ(Text(tree.files.at("appVersion.txt")), "1.2.0");
    std::string list = Text(tree.files.at("files.txt"));
    // Each line is the path, a '|' and the MD5 of the bytes in hex. Including the newline in the
    // search pins the end of the hash.
    EXPECT_NE(list.find("ui/panel.vantrok|" +
                        engine::ToHex(engine::Md5(tree.files.at("ui/panel.vantrok"))) + "\n"),
              std::string::npos);
    // The one file left out is files.txt, which cannot hold its own hash. The count needs a
    // newline after the last line too.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), static_cast<long>(tree.files.size() - 1));
}

// Packs one content folder as a linux folder and as an android archive. The linux run also writes
// the content tree loose, as the reference for the shipped zip further down.
TEST(Pack, PackageFormsHoldTheSameFiles) {
    TempDir dir;
    WriteContent(dir);
    tools::PackConfig config;
    ASSERT_TRUE(tools::ReadPackConfig(dir.Path(), config).ok());
    auto packed = tools::Pack(dir.Path(), config,
                              {.platform = "linux",
                               .packagePath = dir / "out/package",
                               .contentTreeDir = dir / "out/tree"});
    ASSERT_TRUE(packed.ok()) << packed.error();
    packed = tools::Pack(dir.Path(), config,
                         {.platform = "android", .packagePath = dir / "out/package.apk"});
    ASSERT_TRUE(packed.ok()) << packed.error();

    auto identity = nlohmann::json::parse(*engine::ReadFileText(dir / "out/package/package.json"));
    EXPECT_EQ(identity, (nlohmann::json{{"identifier", "com.quorvane.test"},
                                        {"version", "1.2.0"},
                                        {"versionCode", 3},
                                        {"startScene", "start"},
                                        {"scenes", {"main", "start"}}}));

    auto directory = *engine::ListFilesRecursive(dir / "out/package");
    EXPECT_EQ(directory,
              (Names{"Resources/config/us.txt", "StreamingAssets/StreamingAssets.zip",
                     "StreamingAssets/developmode.txt", "StreamingAssets/zipNum.txt",
                     "package.json", "scenes/main.scene.json", "scenes/start.scene.json"}));
    auto archive = ReadZip(*engine::ReadFileBytes(dir / "out/package.apk"));
    Names archived;
    for (const auto& [name, bytes] : archive) {
        archived.push_back(name);
        // The archive keeps under assets/ what the folder keeps under StreamingAssets/. The prefix
        // is 7 characters long, so assets/zipNum.txt becomes StreamingAssets/zipNum.txt; other
        // names are the same in both.
        std::string inDirectory =
            name.starts_with("assets/") ? "StreamingAssets/" + name.substr(7) : name;
        EXPECT_EQ(bytes, *engine::ReadFileBytes(dir / ("out/package/" + inDirectory))) << name;
    }
    // The loop shows that each archived file has its equal in the folder; equal counts then rule
    // out a file that only the folder has.
    EXPECT_EQ(archived.size(), directory.size());

    // The shipped archive unpacks to the content tree, and zipNum.txt counts its entries.
    auto content = ReadZip(*engine::ReadFileBytes(dir / "out/package/StreamingAssets/"
                                                        "StreamingAssets.zip"));
    auto tree = *engine::ListFilesRecursive(dir / "out/tree");
    ASSERT_EQ(content.size(), tree.size());
    EXPECT_EQ(*engine::ReadFileText(dir / "out/package/StreamingAssets/zipNum.txt"),
              std::to_string(tree.size()));
    for (const auto& path : tree) {
        // The subscript makes an empty entry for a path the zip lacks, so a missing file shows up
        // as a difference in bytes.
        EXPECT_EQ(content[path], *engine::ReadFileBytes(dir / ("out/tree/" + path))) << path;
    }
}

// The two folders differ in path and creation order as well as in the timestamp set below, so none
// of these may reach the output.
TEST(Pack, SameInputGivesTheSameBytes) {
    TempDir first, second;
    WriteContent(first);
    WriteContent(second, /*reversed=*/true);
    // Timestamps must not leak into the output.
    std::filesystem::last_write_time(second / "Bundles/shared/atlas.png",
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(24 * 400));
    for (const char* platform : {"android", "linux"}) {
        std::vector<std::vector<uint8_t>> outputs;
        for (const TempDir* dir : {&first, &second}) {
            tools::PackConfig config;
            ASSERT_TRUE(tools::ReadPackConfig(dir->Path(), config).ok());
            // The package goes into the content folder itself, beside Bundles/. When linux is
            // packed, both folders already hold their android archive, so they are still alike.
            std::string package = *dir / (std::string("package-") + platform);
            auto packed =
                tools::Pack(dir->Path(), config, {.platform = platform, .packagePath = package});
            ASSERT_TRUE(packed.ok()) << packed.error();
            std::vector<uint8_t> all;
            // A folder package is flattened into one byte string, each path ahead of its content,
            // so that a renamed file counts as a difference too.
            if (engine::IsDirectory(package)) {
                auto paths = *engine::ListFilesRecursive(package);
                for (const auto& path : paths) {
                    all.insert(all.end(), path.begin(), path.end());
                    auto bytes = *engine::ReadFileBytes(package + "/" + path);
                    all.insert(all.end(), bytes.begin(), bytes.end());
                }
            } else {
                all = *engine::ReadFileBytes(package);
            }
            outputs.push_back(std::move(all));
        }
        EXPECT_EQ(outputs[0], outputs[1]) << platform;
    }
}

struct BadContent {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    // A text that ends in a full stop must equal the whole message; any other is only its expected
    // beginning, as in the WAV case.
    std::string error;
};

// A 16-bit mono WAV file of `frames` silent frames at 8000 Hz.
std::string Wav(uint32_t frames) {
    std::string out = "RIFF";
    // WAV fields are little-endian, so the low byte goes first: 8000, which is 0x1F40, becomes 40
    // 1F 00 00.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char(v >> (8 * i)));
    };
    auto u16 = [&out](uint16_t v) {
        out.push_back(char(v));
        out.push_back(char(v >> 8));
    };
    // The RIFF size leaves out its own 8-byte header. The 36 is "WAVE" (4), the fmt chunk (8 + 16)
    // and the header of the data chunk (8); with 4000 frames the field holds 8036.
    u32(36 + frames * 2);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    // Bytes per second: 8000 frames of 2 bytes. The block size of 2 and the 16 bits per sample
    // below have to agree with it.
    u32(16000);
    u16(2);
    u16(16);
    out += "data";
    u32(frames * 2);
    out.append(frames * 2, '\0');
    return out;
}

// Checks the stored kinds first, then loads the same bytes through an AssetSystem, so the packer's
// output is tested against the engine's own readers. There is no pack.json here, and reading the
// config succeeds without one.
TEST(Pack, MeshesControllersAndSoundsGoInUnderTheirKindsAndLoad) {
    TempDir dir;
    dir.Write("Bundles/models/rock.mesh.json",
              R"({"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "triangles": [0, 1, 2]})");
    dir.Write("Bundles/models/door.controller.json",
              R"({"parameters": [{"name": "open", "type": "bool"}],
                  "layers": [{"states": [{"name": "Closed"}, {"name": "Open", "loop": false}],
                              "transitions": [{"from": "Closed", "to": "Open",
                                               "conditions": [{"parameter": "open"}]}]}]})");
    dir.Write("Bundles/sound/click.wav", Wav(4000));
    // This is not playable audio. It still goes in as an AudioClip, and unlike click it is not
    // loaded below.
    dir.Write("Bundles/sound/theme.ogg", "OggS and the rest");
    auto tree = Build(dir);
    EXPECT_EQ(EntryText(tree, "models.vantrok", "rock").substr(0, 5), "Mesh:");
    EXPECT_EQ(EntryText(tree, "models.vantrok", "door").substr(0, 19), "AnimatorController:");
    EXPECT_EQ(EntryText(tree, "sound.vantrok", "click").substr(0, 10), "AudioClip:");
    EXPECT_EQ(EntryText(tree, "sound.vantrok", "theme").substr(0, 10), "AudioClip:");

    engine::AssetSystem assets;
    engine::AssetBundle* models = assets.OpenBytes(tree.files.at("models.vantrok"), "models");
    engine::AssetBundle* sound = assets.OpenBytes(tree.files.at("sound.vantrok"), "sound");
    ASSERT_TRUE(models && sound);
    auto* rock = models->LoadAsset<engine::Mesh>("rock");
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->vertexCount(), 3);
    auto* door = models->LoadAsset<engine::AnimatorController>("door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->layers[0].transitions.size(), 1u);
    auto* click = sound->LoadAsset<engine::AudioClip>("click");
    ASSERT_NE(click, nullptr);
    // 4000 frames at 8000 Hz last 4000 / 8000 = 0.5 seconds.
    EXPECT_FLOAT_EQ(click->length(), 0.5f);
    // The entry exists but holds another kind, so asking for it as a mesh has to give null.
    EXPECT_EQ(sound->LoadAsset<engine::Mesh>("click"), nullptr) << "a clip is no mesh";
}

TEST(Pack, DataAssetsGoInUnderTheirKindWithTheirReferences) {
    TempDir dir;
    // With the name green.png the texture would clash with the sprite: entry names drop the file
    // endings, and two entries named green in one bundle are refused.
    dir.Write("Bundles/ui/greenTexture.png", "png bytes");
    dir.Write("Bundles/ui/green.sprite.json", R"({"texture": {"asset": "ui/greenTexture.png"}})");
    dir.Write("Bundles/styles/ResLibSettings.asset.json",
              R"({"type": "ResLibraryAsset", "buttons": [{"name": "Main",
                  "spriteNormal": {"asset": "ui/green.sprite.json"}}]})");
    auto tree = Build(dir);
    const std::string entry = EntryText(tree, "styles.vantrok", "ResLibSettings");
    // rfind from position 0 can match only at the very start, so 0 means the entry begins with
    // this kind, not with the ResLibraryAsset of its type field.
    EXPECT_EQ(entry.rfind("DataAsset:", 0), 0u) << entry;
    EXPECT_NE(entry.find(R"({"asset":"ui.vantrok/green"})"), std::string::npos) << entry;
}

TEST(Pack, RefusesBrokenContentNamingBothEnds) {
    // Some cases rest on how names are made. Lua/a_b and Lua/a/b collide because a slash in a
    // script folder becomes an underscore, giving lua_a_b for both. Bundles/lua64/lua takes the
    // path of the root script bundle. A '|' would split the lines of files.txt in the wrong place.
    // In the mesh, one vertex allows only index 0, so the 1 in [0, 0, 1] is past the end.
    const BadContent cases[] = {
        {"missing reference",
         {{"Bundles/ui/Panel.prefab.json", R"({"sprite": {"asset": "art/none.png"}})"}},
         "Failed to pack 'Bundles/ui/Panel.prefab.json': it references 'art/none.png', which "
         "does not exist."},
        {"dependency cycle",
         {{"Bundles/a/A.prefab.json", R"({"next": {"asset": "b/B.prefab.json"}})"},
          {"Bundles/b/B.prefab.json", R"({"next": {"asset": "a/A.prefab.json"}})"}},
         "Failed to pack bundles: 'b.vantrok' and 'a.vantrok' depend on each other (a.vantrok -> "
         "b.vantrok -> a.vantrok)."},
        {"two assets of one name",
         {{"Bundles/ui/icon.png", "x"}, {"Bundles/ui/icon.sprite.json", "{}"}},
         "Failed to pack bundle 'ui.vantrok': 'Bundles/ui/icon.png' and "
         "'Bundles/ui/icon.sprite.json' are both named 'icon'."},
        {"asset outside any folder",
         {{"Bundles/loose.png", "x"}},
         "Failed to pack 'Bundles/loose.png': assets directly in Bundles/ belong to no bundle; "
         "put them in a folder."},
        {"dotted folder",
         {{"Bundles/ui.v2/a.png", "x"}},
         "Failed to pack 'Bundles/ui.v2/a.png': 'ui.v2' cannot be a bundle name (no dots, no "
         "empty folders)."},
        {"folder rule of the wrong type",
         {{"Bundles/ui/bundle.json", R"({"name": 5})"}, {"Bundles/ui/a.png", "x"}},
         "Failed to read 'Bundles/ui/bundle.json': field 'name' is a number, expected a "
         "string."},
        {"folder rule of an unknown split",
         {{"Bundles/ui/bundle.json", R"({"per": "both"})"}, {"Bundles/ui/a.png", "x"}},
         "Failed to read 'Bundles/ui/bundle.json': field 'per' is 'both', expected 'folder' or "
         "'file'."},
        {"broken template",
         {{"Bundles/ui/Panel.prefab.json", "{"}},
         "Failed to pack 'Bundles/ui/Panel.prefab.json': not valid JSON."},
        {"listed asset missing",
         {{"pack.json", R"({"bundles": [{"name": "x", "assets": ["ui/gone.png"]}]})"}},
         "Failed to pack bundle 'x.vantrok': it lists 'ui/gone.png', which does not exist."},
        {"script bundles that collide",
         {{"Lua/a_b/x.lua", ""}, {"Lua/a/b/y.lua", ""}},
         "Failed to pack 'Lua/a_b': its script bundle 'lua_a_b.vantrok' is also the one of "
         "'Lua/a/b'."},
        {"asset bundle in the place of a script bundle",
         {{"Bundles/lua64/lua/thing.txt", "x"}, {"Lua/Main.lua", ""}},
         "Failed to pack 'Lua': its script bundle 'lua64/lua.vantrok' is also the asset bundle "
         "'lua64/lua.vantrok'."},
        {"bundle folder with the list separator",
         {{"Bundles/ui|x/a.png", "x"}},
         "Failed to pack 'ui|x.vantrok': the name contains '|', which the content's file lists "
         "and update manifests cannot carry."},
        {"mesh with an index past its vertices",
         {{"Bundles/models/rock.mesh.json",
           R"({"vertices": [[0, 0, 0]], "triangles": [0, 0, 1]})"}},
         "Failed to pack 'Bundles/models/rock.mesh.json': submesh 0 names vertex 1 of 1."},
        {"controller naming a state it lacks",
         {{"Bundles/models/door.controller.json",
           R"({"layers": [{"states": [{"name": "Idle"}], "defaultState": "Open"}]})"}},
         "Failed to pack 'Bundles/models/door.controller.json': field 'layers[0].defaultState' "
         "names 'Open', which the layer does not have."},
        {"sound that claims to be a WAV file",
         {{"Bundles/sound/click.wav", "RIFF1234WAVEfmt but nothing after"}},
         "Failed to pack 'Bundles/sound/click.wav': not a WAV file SDL reads"},
        {"data asset without its type",
         {{"Bundles/styles/ResLibSettings.asset.json", R"({"fonts": []})"}},
         "Failed to pack 'Bundles/styles/ResLibSettings.asset.json': a data asset names its "
         "type in a string field 'type'."},
        {"data asset that is no object",
         {{"Bundles/styles/ResLibSettings.asset.json", "[1, 2]"}},
         "Failed to pack 'Bundles/styles/ResLibSettings.asset.json': a data asset is a JSON "
         "object."},
        {"script folder outside the tree",
         {{"pack.json", R"({"luaFolders": ["lua64", "../../lua"]})"}, {"Lua/a.lua", ""}},
         "Failed to pack the script bundles into '../../lua': not a folder inside the content "
         "tree."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [path, text] : c.files) {
            dir.Write(path, text);
        }
        tools::PackConfig config;
        // Reading must succeed even where pack.json lists a missing asset or names ../../lua. Its
        // fields have the right kinds, and what they point to is judged only when the tree is
        // built.
        ASSERT_TRUE(tools::ReadPackConfig(dir.Path(), config).ok()) << c.what;
        auto tree = tools::BuildContentTree(dir.Path(), config);
        EXPECT_FALSE(tree) << c.what;
        if (c.error.ends_with('.')) {
            EXPECT_EQ(tree.error(), c.error) << c.what;
        } else {
            EXPECT_TRUE(tree.error().starts_with(c.error)) << c.what << ": " << tree.error();
        }
    }
}

// Wrong JSON kinds are caught on reading, before a tree is built. Indexes in field paths start at
// zero, so the 64 in ["lua64", 64] is luaFolders[1].
TEST(Pack, PackJsonFieldsOfAnotherKindAreRefusedNamingTheField) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"versionCode": "3"})", "field 'versionCode' is a string, expected an integer"},
        {R"({"version": 1.2})", "field 'version' is a number, expected a string"},
        {R"({"luaFolders": "lua64"})",
         "field 'luaFolders' is a string, expected an array of strings"},
        {R"({"luaFolders": ["lua64", 64]})",
         "field 'luaFolders[1]' is a number, expected a string"},
        {R"({"bundles": [{"assets": []}]})",
         "field 'bundles[0].name' is missing, expected a string"},
        {R"({"bundles": [{"name": "x", "assets": [true]}]})",
         "field 'bundles[0].assets[0]' is a boolean, expected a string"},
        {R"({"bundles": {"name": "x"}})", "field 'bundles' is an object, expected an array"},
        {"[]", "it is an array, expected an object"},
    };
    for (const auto& [text, reason] : cases) {
        TempDir dir;
        dir.Write("pack.json", text);
        tools::PackConfig config;
        engine::Status read = tools::ReadPackConfig(dir.Path(), config);
        EXPECT_EQ(read.error(), "Failed to read '" + (dir / "pack.json") + "': " + reason + ".")
            << text;
        // Nothing of a refused file is taken.
        EXPECT_EQ(config.version, tools::PackConfig().version) << text;
        // The case with the name x and the asset true counts most here: its name is valid, so a
        // reader that stored entries as it went could leave a half-read bundle behind.
        EXPECT_TRUE(config.bundles.empty()) << text;
    }
}

// A bare file name has an empty parent path, so code that creates or checks the output's parent
// folder has to cope with that.
TEST(Pack, WritesAnArchivePackageNamedWithoutAFolder) {
    TempDir dir;
    WriteContent(dir);
    tools::PackConfig config;
    ASSERT_TRUE(tools::ReadPackConfig(dir.Path(), config).ok());
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    auto packed = tools::Pack(dir.Path(), config, {.platform = "android", .packagePath = "p.apk"});
    // The working directory belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes away. An ASSERT between the two changes could return early
    // and skip this.
    std::filesystem::current_path(saved);
    EXPECT_TRUE(packed.ok()) << packed.error();
    EXPECT_TRUE(engine::IsRegularFile(dir / "p.apk"));
}

TEST(Pack, BadInputExitsNonZeroWithOneLine) {
    TempDir dir;
    WriteContent(dir);
    // Command lines wrong in themselves: no arguments, an unknown platform, an unknown option, and
    // a content folder with no output named. They exit with 2, while a pack that fails on its
    // content exits with 1, as below.
    const std::vector<std::string> cases[] = {
        {},
        {dir.Path(), "--package", dir / "p", "--platform", "dos"},
        {dir.Path(), "--package", dir / "p", "--unknown"},
        {dir.Path()},
    };
    for (const auto& args : cases) {
        auto result = tools::test::RunTool("vantrok-pack", args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err, "");
    }
    EXPECT_FALSE(engine::PathExists(dir / "p"));

    // A scene file name that is not UTF-8 cannot go into package.json: an error, not an abort.
    dir.Write("Scenes/caf\xe9.scene.json", R"({"objects": []})");
    // The byte 0xE9 followed by a full stop is not valid UTF-8. An aborted program would not end
    // with status 1, so the status tells the two apart.
    auto latin1 = tools::test::RunTool("vantrok-pack", {dir.Path(), "--package", dir / "p.apk"});
    EXPECT_EQ(latin1.status, 1);
    EXPECT_TRUE(latin1.err.starts_with("Failed to pack '" + dir.Path() + "': ")) << latin1.err;
    EXPECT_FALSE(engine::PathExists(dir / "p.apk"));
}

TEST(Pack, NeverWipesAForeignFolder) {
    TempDir dir;
    WriteContent(dir);
    dir.Write("mine/notes.txt", "keep me");
    tools::PackConfig config;
    ASSERT_TRUE(tools::ReadPackConfig(dir.Path(), config).ok());
    // The folder mine lies inside the content folder but is none of its inputs, so the refusal
    // comes from what it holds, not from the rule on inputs below.
    auto packed =
        tools::Pack(dir.Path(), config, {.platform = "linux", .packagePath = dir / "mine"});
    EXPECT_EQ(packed.error(), "Failed to write '" + (dir / "mine") +
                                  "': it exists and is not an earlier output of vantrok-pack.");
    EXPECT_EQ(*engine::ReadFileText(dir / "mine/notes.txt"), "keep me");
    // Outputs never replace the content they are made from.
    for (const char* output : {"pack.json", "Bundles/config/us.txt", "Lua/new", "."}) {
        SCOPED_TRACE(output);
        // The outputs tried are an input file, a file inside Bundles, a new path under Lua and the
        // content folder itself. Listing the files first shows afterwards that none was added or
        // removed.
        auto before = *engine::ListFilesRecursive(dir.Path());
        for (const char* platform : {"android", "linux"}) {
            packed = tools::Pack(dir.Path(), config,
                                 {.platform = platform, .packagePath = dir / output});
            EXPECT_EQ(packed.error(), "Failed to write '" + (dir / output) +
                                          "': it is part of the content folder '" + dir.Path() +
                                          "' or holds it.");
        }
        packed = tools::Pack(dir.Path(), config, {.contentTreeDir = dir / output});
        EXPECT_FALSE(packed.ok());
        EXPECT_EQ(*engine::ListFilesRecursive(dir.Path()), before);
        // The listing compares names only, so this also checks the content of a file that was
        // itself tried as an output.
        EXPECT_EQ(*engine::ReadFileText(dir / "Bundles/config/us.txt"), "hello=Hello");
    }
    // Only the config in memory changes. Scenes holds start and main, and p is a fresh path, so
    // the missing scene is what stops this run.
    config.startScene = "lobby";
    packed = tools::Pack(dir.Path(), config, {.platform = "linux", .packagePath = dir / "p"});
    EXPECT_EQ(packed.error(),
              "Failed to pack '" + dir.Path() + "': the start scene 'lobby' is not in Scenes/.");
}

} // namespace
