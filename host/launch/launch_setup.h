#pragma once
// The steps of the game manager's creation that need no launch screen: the package data check,
// the language dictionary and the update URL.

#include <string>
#include <string_view>

#include "host/launch/language_dictionary.h"

namespace host::launch_setup {

// The store's testing-programme page of a package, where the data-error dialog sends the player.
std::string TestingProgrammeUrl(std::string_view packageName);

// Asks the Android layer whether the shipped content archive is intact. When it is not, the
// Android layer shows its error dialog (the testing-programme page of packageName, "Error!",
// "Game data corrupted, please reinstall the game.", "Go to store") and the launch must stop:
// false. Android-call errors propagate.
bool CheckPackageData(std::string_view packageName);

// Adds every entry of the built-in resource "config/us" to dictionary. A missing or malformed
// resource is a fault of the build: std::runtime_error naming it.
void LoadLanguageDictionary(LanguageDictionary& dictionary);

// AppConst::WebUrl, or the whole text of "hackupdateurl.txt" in the persistent data directory
// when that file exists.
std::string ResolveUpdateUrl();

} // namespace host::launch_setup
