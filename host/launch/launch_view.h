#pragma once
// What the launch stages (launch_stages.h) need from the game manager that runs them: its launch
// screen and dialog, its routines, the develop-mode controller's calls, and the steps that follow
// the update (the bundle manager and the scripts). GameManager implements it; tests implement it
// to watch the stages.

#include <functional>
#include <string>

#include "engine/core/routine.h"
#include "host/launch/language_dictionary.h"

namespace host {

class LaunchView {
public:
    virtual ~LaunchView() = default;

    // m_languageDictionary.
    virtual const LanguageDictionary& Texts() const = 0;
    // m_txtProgress.
    virtual void SetProgressText(const std::string& text) = 0;
    // m_progressSlider, 0 to 1.
    virtual void SetProgressValue(float value) = 0;
    virtual void ShowProgressSlider() = 0;

    // showDialog: an empty btn2 hides Button2. Each call replaces the earlier actions.
    virtual void ShowDialog(const std::string& content, const std::string& btn1,
                            std::function<void()> btn1Cb, const std::string& btn2,
                            std::function<void()> btn2Cb) = 0;
    virtual void HideDialog() = 0;
    // Loads "Scenes/reload" additively, which runs the whole launch again.
    virtual void Reload() = 0;

    // Starts a staged routine owned by the game manager; it ends with the game manager.
    virtual engine::RoutineId StartRoutine(engine::Routine routine) = 0;
    // Keeps the game manager's scene object across scene loads.
    virtual void KeepAcrossLoads() = 0;

    // DevelopModeController.isDisableHotFix, updateAppInfo and updateBuildAppVersion.
    virtual bool IsDisableHotFix() = 0;
    virtual void UpdateAppInfo(const std::string& hotUpdateVersion) = 0;
    virtual void UpdateBuildAppVersion() = 0;

    // Drops the engine's cache of downloaded bundles.
    virtual void ClearBundleCache() = 0;
    // ResourceManager.Initialize("StreamingAssets", done).
    virtual void InitializeResources(std::function<void()> done) = 0;
    // LuaManager.InitStart, then the function loadfile("init") returns, then
    // GameManager.initialize = true.
    virtual void StartScripts() = 0;
};

} // namespace host
