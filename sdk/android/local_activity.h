#pragma once
// The game's Android activity, as a local stand-in. Its methods are registered by name and reached
// through AndroidObject::Call exactly as the host reaches the device's activity; "activity" below
// is the activity object itself, passed back as the first argument:
//
//   checkObbFile(activity, file) -> boolean        the shipped content archive is present and every
//                                                  entry's CRC is right
//   unzipFromObbFile(activity, file)               extracts that archive into the data directory on
//                                                  a worker thread, returns at once
//   getZipedFileNum() -> int                       entries finished by the latest extraction
//   getUnzipState() -> int                         0 while it runs, 1 once the whole tree is in
//                                                  place, 2 when it failed
//   getUnzipError() -> String                      why it failed, one line
//   getPackageName() -> String, getPackageManager() -> Object
//       getPackageInfo(name, flags) -> Object      whose field "versionCode" is the package's
//   copyTextToClipboard(activity, text), getClipboardContent(activity) -> String
//   getDeviceMacAddress() -> String
//   showNewVersionDialog(activity, url, title, content, confirm, cancel)
//   showObbCheckErrorDialog(activity, url, title, content, confirm)
//   static detectNotchScreen(activity), static getNotchHeight() -> int
//
// Package facts (package name, version code) come from the package's package.json; the shipped
// content archive is read in place from the package content directory of either package form.
// The extraction unpacks into "<data directory>.extract", refuses to start when the archive's
// declared sizes do not fit in the free space, and replaces the data directory by the unpacked
// tree whole through the rename journal "<data directory>.journal", which the host rolls forward
// at its next start should a kill cut the replacement short.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "sdk/android/android_object.h"

namespace sdk {

struct NativeDialog {
    enum class Kind { NewVersion, ObbCheckError };
    Kind kind = Kind::ObbCheckError;
    std::string url;
    std::string title;
    std::string content;
    std::string confirmButton;
    std::string cancelButton; // empty for the one-button error dialog
};

struct ActivitySettings {
    // The installed package, directory or archive form; empty for none (no package facts).
    std::string packagePath;
    // Where the extraction writes: the data directory, with or without a trailing "/".
    std::string dataPath;
    std::string deviceId = "02:00:00:00:00:00";
    bool hasNotch = false;
    int notchHeight = 0; // pixels, reported once detection has run on a notched display
    // Draws a native dialog when there is a window. Dialogs are logged either way.
    std::function<void(const NativeDialog&)> presentDialog;
};

class LocalActivity : public AndroidObject {
public:
    static constexpr std::string_view kClassName = "com.vantrok.demo.MainActivity";
    static constexpr std::string_view kPackageManagerClass = "android.content.pm.PackageManager";
    static constexpr std::string_view kPackageInfoClass = "android.content.pm.PackageInfo";

    // Builds the activity, registers its class (with the static methods) and the player class
    // whose field "currentActivity" holds it.
    static std::shared_ptr<LocalActivity> Install(ActivitySettings settings);
    // Unregisters both classes; the activity lives on while someone holds it.
    static void Uninstall();

    explicit LocalActivity(ActivitySettings settings);
    ~LocalActivity() override; // stops and joins a running extraction
    LocalActivity(const LocalActivity&) = delete;
    LocalActivity& operator=(const LocalActivity&) = delete;

    // Blocks until the running extraction ends; for tests and shutdown.
    void WaitForExtraction();
    // Why the latest extraction stopped early, or nullopt when it completed (or never ran).
    std::optional<std::string> ExtractionError() const;
    std::vector<NativeDialog> Dialogs() const;
    const ActivitySettings& Settings() const { return m_settings; }
    const std::string& PackageName() const { return m_packageName; }
    int64_t VersionCode() const { return m_versionCode; }

    // The class-side state behind the static notch methods.
    void DetectNotch();
    int NotchHeight() const;

private:
    void LoadPackageFacts();
    void DefineMethods();
    bool CheckArchive(const std::string& fileName) const;
    void StartExtraction(const std::string& fileName);
    void Extract(std::stop_token stop, const std::string& fileName);
    void ShowDialog(NativeDialog dialog);
    void ExpectSelf(std::string_view method, const AndroidArgs& args, size_t count) const;
    AndroidRef MakePackageManager() const;

    ActivitySettings m_settings;
    std::string m_packageName;
    int64_t m_versionCode = 0;
    std::string m_clipboard;
    bool m_notchDetected = false;

    std::atomic<int> m_zipedFileNum{0};
    std::atomic<int> m_unzipState{1};
    mutable std::mutex m_mutex; // guards m_extractionError and m_dialogs
    std::optional<std::string> m_extractionError;
    std::vector<NativeDialog> m_dialogs;
    std::jthread m_extraction; // last, so that it is joined before the state it writes goes
};

} // namespace sdk
