/*
 * Checks the launch's setup helpers one at a time against real files in temporary directories. The
 * package check runs with a local activity installed, which records the native dialogs it is asked
 * to show. The dictionary tests need a live AssetSystem and the update address test a live Engine,
 * because the helpers take no path and find their files through those objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "host/core/app_const.h"
#include "host/launch/launch_setup.h"
#include "host/scripthost/util.h"
#include "host/services/android_plugins.h"
#include "sdk/android/local_activity.h"
#include "tests/common/android_package.h"
#include "tests/common/temp_dir.h"

namespace {

using host::LanguageDictionary;
using testing::HasSubstr;
using vantrok::test::AndroidPackage;
using vantrok::test::TempDir;
using vantrok::test::ZipEntries;

// The script text must stay readable in the archive: the damage step finds "return 1" in the raw
// bytes.
const ZipEntries kContent = {{"files.txt", "a|1\n"}, {"lua/main.lua", "return 1"}};

TEST(LaunchSetup, PackageDataCheckShowsTheErrorDialogOnlyWhenDamaged) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "intact");
        // Static, so the result of the intact pass would otherwise carry over into the damaged
        // one.
        host::AndroidPlugins::obbFileCorrect = false;
        AndroidPackage package(kContent);
        if (damaged) {
            auto bytes = engine::ReadFileBytes(package.ShippedArchivePath()).value();
            std::string text(bytes.begin(), bytes.end());
            // The string copy serves only the search; its index is valid for the byte vector as
            // well. One flipped bit turns "r" into "s" without moving anything else in the
            // archive.
            bytes[text.find("return 1")] ^= 0x01;
            ASSERT_TRUE(engine::WriteFileAtomic(package.ShippedArchivePath(), bytes).ok());
        }
        auto activity = sdk::LocalActivity::Install(
            {.packagePath = package.PackagePath(), .dataPath = package.DataPath()});

        EXPECT_EQ(host::launch_setup::CheckPackageData(AndroidPackage::kIdentifier), !damaged);
        auto dialogs = activity->Dialogs();
        if (!damaged) {
            EXPECT_TRUE(dialogs.empty());
        } else {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].kind, sdk::NativeDialog::Kind::ObbCheckError);
            EXPECT_EQ(dialogs[0].url, "https://play.google.com/apps/testing/com.quorvane.demo");
            EXPECT_EQ(dialogs[0].title, "Error!");
            EXPECT_EQ(dialogs[0].content, "Game data corrupted, please reinstall the game.");
            EXPECT_EQ(dialogs[0].confirmButton, "Go to store");
        }
        // Ends this pass's activity, so the next pass installs its own and starts with an empty
        // dialog list.
        sdk::LocalActivity::Uninstall();
    }
}

TEST(LaunchSetup, LanguageDictionaryComesFromTheBuiltInResource) {
    TempDir resources("resources");
    engine::AssetSystem assets({.resourcesRoot = resources.Path()});

    // The existing entry shows that loading merges into the dictionary instead of replacing it,
    // and that a load that throws leaves it in place.
    LanguageDictionary dictionary = {{"kept", "by a script"}};
    EXPECT_THROW(host::launch_setup::LoadLanguageDictionary(dictionary), std::runtime_error)
        << "no resource";

    resources.Write("config/us.txt", "ui_tyxx_tips1835|Loading...#ui_tyxx_tips1924|No network#");
    host::launch_setup::LoadLanguageDictionary(dictionary);
    EXPECT_EQ(dictionary, (LanguageDictionary{{"kept", "by a script"},
                                              {"ui_tyxx_tips1835", "Loading..."},
                                              {"ui_tyxx_tips1924", "No network"}}));
}

TEST(LaunchSetup, MalformedDictionaryIsABuildFault) {
    TempDir resources("resources");
    resources.Write("config/us.txt", "ui_tyxx_tips1835 Loading#");
    engine::AssetSystem assets({.resourcesRoot = resources.Path()});
    LanguageDictionary dictionary;
    try {
        host::launch_setup::LoadLanguageDictionary(dictionary);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("'config/us': entry 1 has no '|'"));
    }
}

// The same call gives two answers around the file's creation, so the override is looked up on each
// call and not remembered from the first.
TEST(LaunchSetup, UpdateUrlOverrideFileReplacesTheBaseUrl) {
    TempDir persistent("persistent");
    engine::EngineDef def;
    def.app.persistentDataPath = persistent.Path();
    engine::Engine engine(def);

    EXPECT_EQ(host::launch_setup::ResolveUpdateUrl(), host::AppConst::WebUrl);
    persistent.Write("hackupdateurl.txt", "https://127.0.0.1:8443/ko");
    EXPECT_EQ(host::launch_setup::ResolveUpdateUrl(), "https://127.0.0.1:8443/ko");
}

} // namespace
