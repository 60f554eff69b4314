#pragma once
// One install of the game for the launch stages: an engine with the application's directories, a
// stand-in for the game manager that runs host::LaunchStages and records what the launch screen
// would show, and helpers to build shipped content archives and content servers.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "host/core/message.h"
#include "host/launch/launch_stages.h"
#include "host/launch/launch_view.h"
#include "host/scripthost/util.h"
#include "sdk/android/android_layer.h"
#include "tests/common/android_package.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {

// Every launch key, with texts that show which key made a progress text.
host::LanguageDictionary LaunchDictionary();

struct DialogRecord {
    std::string content;
    std::string btn1;
    std::function<void()> btn1Cb;
    std::string btn2;
    std::function<void()> btn2Cb;
};

class RecordingView : public host::LaunchView, public host::IView {
public:
    RecordingView();
    ~RecordingView() override;

    const host::LanguageDictionary& Texts() const override { return texts; }
    void SetProgressText(const std::string& text) override { progressTexts.push_back(text); }
    void SetProgressValue(float value) override { sliderValues.push_back(value); }
    void ShowProgressSlider() override { sliderShown = true; }
    void ShowDialog(const std::string& content, const std::string& btn1,
                    std::function<void()> btn1Cb, const std::string& btn2,
                    std::function<void()> btn2Cb) override;
    void HideDialog() override { dialogVisible = false; }
    void Reload() override { ++reloads; }
    engine::RoutineId StartRoutine(engine::Routine routine) override;
    void KeepAcrossLoads() override { keptAcrossLoads = true; }
    bool IsDisableHotFix() override { return disableHotFix; }
    void UpdateAppInfo(const std::string& version) override { appInfo.push_back(version); }
    void UpdateBuildAppVersion() override { ++buildAppVersionUpdates; }
    void ClearBundleCache() override { ++bundleCacheClears; }
    void InitializeResources(std::function<void()> done) override;
    void StartScripts() override { scriptsStarted = true; }
    void OnMessage(const host::IMessage& message) override;

    // Taps a button of the dialog on screen.
    void Tap(int button);

    engine::Behaviour* owner = nullptr;
    host::LanguageDictionary texts = LaunchDictionary();
    bool disableHotFix = false;

    std::vector<std::string> progressTexts;
    std::vector<float> sliderValues;
    bool sliderShown = false;
    std::vector<DialogRecord> dialogs;
    bool dialogVisible = false;
    int reloads = 0;
    bool keptAcrossLoads = false;
    std::vector<std::string> appInfo;
    int buildAppVersionUpdates = 0;
    int bundleCacheClears = 0;
    bool resourcesInitialized = false;
    bool scriptsStarted = false;
    std::vector<std::string> updateMessages;
};

// The game manager stand-in: runs the stages' per-frame update.
class StageOwner : public engine::Behaviour {
    VANTROK_OBJECT(StageOwner, engine::Behaviour)
    host::LaunchStages* stages = nullptr;
    void Update() override {
        if (stages != nullptr) {
            stages->Update();
        }
    }
};

struct RigOptions {
    host::Platform platform = host::Platform::WindowsEditor;
    // The shipped content archive's entries (name -> bytes; a name ending in "/" is a folder).
    ZipEntries shipped;
    // The text of "zipNum.txt"; empty: the entry count.
    std::string zipNum;
    std::string packageVersion = "1.0.0";
    // 0: frames follow the wall clock (runs that talk to a server); else fixed and unpaced.
    double fixedFrameTime = 0;
    std::string caFile;
    std::string updateUrl;
    // The install's folder; empty for a fresh temporary one, deleted with the rig. A given folder
    // outlives the rig and keeps the package written into it first.
    std::string root;
};

class LaunchRig {
public:
    explicit LaunchRig(RigOptions options);
    ~LaunchRig();

    // Runs frames until done() holds; false once `seconds` of wall time have passed first.
    bool RunUntil(const std::function<bool()>& done, double seconds = 30);
    // Runs exactly this many frames.
    void Frames(int count);

    std::string DataPath() const { return host::Util::DataPath(); }
    const std::string& Root() const { return m_root; }

    static std::string PackagePath(const RigOptions& options, const std::string& root);
    static void WritePackage(const RigOptions& options, const std::string& root);

    RecordingView view;
    host::LaunchStages stages{view};

private:
    RigOptions m_options;
    std::unique_ptr<TempDir> m_ownDir;
    std::string m_root;

public:
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<sdk::AndroidLayer> android;
};

// Every regular file below root (relative path -> bytes).
std::map<std::string, std::string> ReadTree(const std::string& root);
// Writes the files of a tree below root.
void WriteTree(const std::string& root, const std::map<std::string, std::string>& files);

// A delta file (the host's format) that rebuilds `result` with one data command.
std::string DataDelta(const std::string& result);

} // namespace vantrok::test

namespace vantrok::test {

// nginx on loopback over HTTPS with a CA made on the spot, serving `Root()`.
class ContentServer {
public:
    ContentServer();
    ~ContentServer();
    const std::string& Root() const { return m_root; }
    const std::string& CaFile() const;
    std::string Url(std::string_view path) const;

private:
    TempDir m_dir{"content-server"};
    std::string m_root;
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// Runs the built vantrok-publish for one step; fails the test when it fails.
void PublishStep(const std::string& previousTree, const std::string& nextTree,
                 const std::string& platform, const std::string& packageVersion,
                 const std::string& from, const std::string& to, const std::string& out,
                 const std::string& storeUrl = "");

} // namespace vantrok::test
