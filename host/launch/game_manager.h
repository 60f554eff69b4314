#pragma once
// The named manager "GameManager": runs the launch from its creation inside start-up until the
// scripts are running. Creating it checks the package data, finds the launch screen, loads the
// language dictionary and the update URL and runs the network check; the stages that follow are
// staged routines on this component, one at a time, on the main thread. Destroying it (a reload)
// unloads the network manager, closes the script runtime and unloads every bundle.
//
// The launch screen: a progress text, a progress slider and one reminder dialog with up to two
// buttons. Its state is kept here as well as on the widgets, so that a screen without drawing
// (headless runs, tests) shows the same; every dialog is logged as it appears.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/core/transform.h"
#include "host/core/base.h"
#include "host/launch/language_dictionary.h"
#include "host/launch/launch_stages.h"
#include "host/launch/launch_view.h"

namespace engine {
class GameObject;
}

namespace host {

// What the launch dialog shows.
struct LaunchDialogState {
    bool visible = false;
    std::string content;
    std::string btn1;
    // Empty while Button2 is hidden.
    std::string btn2;
};

class GameManager : public Manager, public LaunchView {
    VANTROK_OBJECT(GameManager, Manager)
    GameManager();
    ~GameManager() override;

    // Fields of the launch; those of the content stages live on Stages().
    static inline bool initialize = false;
    std::vector<std::string> downloadFiles;
    LanguageDictionary m_languageDictionary;
    engine::Ref<engine::GameObject> loading;
    engine::Ref<engine::Transform> dialog;

    LaunchStages& Stages() { return m_stages; }

    // Creation: the whole first step of the launch.
    void Awake() override;
    // Completes an Android extraction.
    void Update() override;
    void OnDestroy() override;

    // The dialog with content; Button1 labelled btn1 runs btn1Cb; an empty btn2 hides Button2.
    // Each call replaces the earlier actions. The dialog stays up unless an action hides it.
    void showDialog(const std::string& content, const std::string& btn1,
                    std::function<void()> btn1Cb, const std::string& btn2,
                    std::function<void()> btn2Cb);
    // The update size on mobile data: Button1 installs, Button2 reloads.
    void showHotUpdateRemindDialog(int64_t fileSize);

    // The network check at the end of the creation: Init with a network, the no-network
    // dialog without one.
    void checkNetEnable();
    // Fetches url and hands the text (or the error) to "net.NetWork".serverNotify.
    void getServerNotify(const std::string& url);
    engine::Routine doGetServerNotify(std::string url);

    // The content stages, for scripts and the network check.
    engine::Routine Init() { return m_stages.Init(); }
    void CheckExtractResource() { m_stages.CheckExtractResource(); }
    void OnResourceInited() { m_stages.OnResourceInited(); }
    engine::Routine UnzipWithPath(std::string path, std::string dstPath,
                                  std::vector<uint8_t> ZipByte = {}) {
        return m_stages.UnzipWithPath(std::move(path), std::move(dstPath), std::move(ZipByte));
    }

    // The launch screen, for the launch stages.
    const LanguageDictionary& Texts() const override { return m_languageDictionary; }
    void SetProgressText(const std::string& text) override;
    void SetProgressValue(float value) override;
    void ShowProgressSlider() override;
    void ShowDialog(const std::string& content, const std::string& btn1,
                    std::function<void()> btn1Cb, const std::string& btn2,
                    std::function<void()> btn2Cb) override {
        showDialog(content, btn1, std::move(btn1Cb), btn2, std::move(btn2Cb));
    }
    void HideDialog() override;
    void Reload() override;
    engine::RoutineId StartRoutine(engine::Routine routine) override {
        return StartCoroutine(std::move(routine));
    }
    // Keeps the "GameManager" object (and with it every named manager) across scene loads.
    void KeepAcrossLoads() override;
    bool IsDisableHotFix() override;
    void UpdateAppInfo(const std::string& hotUpdateVersion) override;
    void UpdateBuildAppVersion() override;
    void ClearBundleCache() override;
    void InitializeResources(std::function<void()> done) override;
    void StartScripts() override;

    // What the launch screen shows now.
    const std::string& ProgressText() const { return m_progressText; }
    float ProgressValue() const { return m_progressValue; }
    bool ProgressSliderVisible() const { return m_sliderVisible; }
    const LaunchDialogState& Dialog() const { return m_dialogState; }
    // False when the creation stopped early (package data check, missing screen or texts).
    bool Launched() const { return m_launched; }

    // A tap on Button1 (1) or Button2 (2) of the dialog; nothing while it or the button is
    // hidden. The action runs after the tap, on the main thread.
    void TapDialogButton(int button);
    // The same for a tap on a scene object; false when it is neither dialog button.
    bool TapObject(const engine::GameObject* object);

private:
    std::string T(std::string_view key) const { return LaunchText(m_languageDictionary, key); }
    bool FindLaunchScreen();

    engine::Ref<engine::GameObject> m_txtProgress;
    engine::Ref<engine::GameObject> m_progressSlider;
    engine::Ref<engine::GameObject> m_button1;
    engine::Ref<engine::GameObject> m_button2;
    std::function<void()> m_btn1Cb;
    std::function<void()> m_btn2Cb;
    std::string m_progressText;
    float m_progressValue = 0;
    bool m_sliderVisible = false;
    LaunchDialogState m_dialogState;
    bool m_launched = false;
    LaunchStages m_stages{*this};
};

} // namespace host
