/*
 * Checks the shipped package data, fills the launch dictionary and picks the update URL, in
 * functions that share no state of their own. They differ in how they fail: bad package data
 * brings up a dialog and returns false, a bad dictionary throws, and an unreadable URL file is
 * logged and passed over.
 */
#include "host/launch/launch_setup.h"

#include <stdexcept>

#include <fmt/format.h>

#include "engine/assets/asset_system.h"
#include "engine/assets/asset_types.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/scripthost/util.h"
#include "host/services/android_plugins.h"

namespace host::launch_setup {

std::string TestingProgrammeUrl(std::string_view packageName) {
    return fmt::format("https://play.google.com/apps/testing/{}", packageName);
}

bool CheckPackageData(std::string_view packageName) {
    if (AndroidPlugins::checkObbFile()) {
        return true;
    }
    AndroidPlugins::showObbCheckErrorDialog(TestingProgrammeUrl(packageName), "Error!",
                                            "Game data corrupted, please reinstall the game.",
                                            "Go to store");
    return false;
}

void LoadLanguageDictionary(LanguageDictionary& dictionary) {
    auto* resource = engine::Resources::Load<engine::TextAsset>(kLanguageDictionaryResource);
    if (!resource) {
        throw std::runtime_error(
            fmt::format("Failed to load the language dictionary '{}': no such built-in resource.",
                        kLanguageDictionaryResource));
    }
    // Parsed into a map of its own first, so a malformed resource throws before dictionary has
    // been touched.
    auto parsed = ParseLanguageDictionary(resource->text());
    if (!parsed) {
        throw std::runtime_error(parsed.error());
    }
    // Entries already in dictionary under other keys stay; an equal key takes the resource's text.
    for (auto& [key, text] : *parsed) {
        dictionary.insert_or_assign(key, std::move(text));
    }
}

std::string ResolveUpdateUrl() {
    std::string path = engine::JoinPath(Util::Paths().persistentDataPath, "hackupdateurl.txt");
    // Tested before reading, so that a missing file leads to the fallback without an error in the
    // log.
    if (engine::IsRegularFile(path)) {
        auto text = engine::ReadFileText(path);
        if (text) {
            return *text;
        }
        engine::Log::Error(text.error());
    }
    return AppConst::WebUrl;
}

} // namespace host::launch_setup
