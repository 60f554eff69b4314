/*
 * Writes a small bundle and a loose resource file to a temporary folder, then lets one script load
 * from both through the bound asset classes. The script joins its findings with `|`, so a single
 * comparison checks them all in order.
 */
#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/manifest_data.h"
#include "engine/files/file_util.h"
#include "script/binding.h"
#include "script/bindings/engine_bindings.h"
#include "script/lua_state.h"
#include "tests/common/engine_fixture.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

TEST(AssetBindings, ScriptsReadAssetsOutOfBundlesAndResources) {
    TempDir dir;
    engine::BundleFileWriter writer;
    writer.SetName("config.vantrok");
    writer.Add("TextAsset", "levels", std::string_view(R"({"levels": 3})"));
    writer.Add("Material", "glow", std::string_view(R"({"shader": "FX/Glow",
                                                        "properties": {"_Power": 2.5}})"));
    // The manifest describes `ui.vantrok` although no such bundle is written here:
    // GetAllDependencies answers from these entries and not from files on disk.
    writer.Add("AssetBundleManifest", "AssetBundleManifest",
               engine::ManifestData(
                   {{"config.vantrok", engine::Hash128{}, "", {}, {}},
                    {"ui.vantrok", engine::Hash128{}, "", {"config.vantrok"}, {"config.vantrok"}}})
                   .Serialize());
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "config.vantrok", writer.Finish()).ok());
    dir.Write("Resources/config/us.txt", "ui_ok=OK");

    SteppedEngine stepped;
    // The resources root is why `config/us` finds `Resources/config/us.txt`: scripts give the path
    // below the root, without the extension.
    engine::AssetSystem assets({.cacheDir = dir / "cache", .resourcesRoot = dir / "Resources"});
    script::Bindings bindings;
    script::BindEngineCore(bindings);
    script::BindEngineAssets(bindings);
    script::LuaState lua(bindings);
    // The script opens the bundle by its full path, outside the cache and resource folders.
    lua.SetGlobal("path", dir / "config.vantrok");
    auto results = lua.DoString(R"(
        local bundle = AssetBundle.LoadFromFile(path)
        local names = table.concat(bundle:GetAllAssetNames(), ",")
        local levels = bundle:LoadAsset("levels")
        local glow = bundle:LoadAsset("glow")
        local manifest = bundle:LoadAsset("AssetBundleManifest")
        local out = {
            names, levels.name, levels.text, glow.shader, tostring(glow:GetFloat("_Power")),
            tostring(glow:HasProperty("_Missing")),
            table.concat(manifest:GetAllDependencies("ui.vantrok"), ","),
            tostring(bundle:Contains("nothing")), tostring(bundle:LoadAsset("nothing")),
            Resources.Load("config/us").text, tostring(Resources.Load("config/none")),
            tostring(TextAsset.IsInstance(levels)), tostring(TextAsset.IsInstance(glow)),
        }
        bundle:Unload(true)
        out[#out + 1] = tostring(AssetBundle.LoadFromFile(path) ~= nil)
        return table.concat(out, "|")
    )");
    // The names come back sorted and not in the order they were added, with the capital letter
    // first. Missing assets and resources read as nil. The last `true` shows that the same path
    // can be opened again after Unload.
    EXPECT_EQ(results.at(0).AsString(),
              "AssetBundleManifest,glow,levels|levels|{\"levels\": 3}|FX/Glow|2.5|false|"
              "config.vantrok|false|nil|ui_ok=OK|nil|true|false|true");
}

} // namespace
} // namespace vantrok::test
