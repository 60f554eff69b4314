#pragma once
// The start scene's develop-mode controller. It reads the two switch files of the package
// content directory once per process: "developmode.txt" (develop mode: diagnostic overlays and
// tools) and "disablehotfix.txt" (hot fixes off: the launch skips the package version check and
// the hot update). It owns the app info line of the launch screen and starts crash reporting and
// attribution once per process. All its state is static, so it survives reloads.
//
// In develop mode it also records the package's build version: "buildappversion.txt" of the
// package content directory is compared with the copy in the persistent data directory, and
// updateBuildAppVersion (run after every extraction) writes the package's number there.

#include <string>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"

namespace engine {
class GameObject;
}

namespace host {

class DevelopModeController : public engine::Behaviour {
    VANTROK_OBJECT(DevelopModeController, engine::Behaviour)
    static inline std::string developModeInfo;
    static inline bool isDevelopMode = false;
    static inline bool inited = false;
    static inline bool disableHotFix = false;
    static inline bool buildAppVersionEqualed = false;
    static inline std::string newBuildAppVersion;
    static inline std::string strOpenUpdate;
    static inline std::string appInfoContent;

    void Awake() override;

    static bool isDisableHotFix() { return disableHotFix; }
    static const std::string& getDevelopModeInfo() { return developModeInfo; }
    static bool getBuildAppVersionEqualed() { return !isDevelopMode || buildAppVersionEqualed; }
    // "v" + package version + "-" + version code + "-" + hotUpdateVersion + "-" + strOpenUpdate,
    // kept and shown on the app info line.
    static void updateAppInfo(const std::string& hotUpdateVersion);
    // In develop mode, newBuildAppVersion becomes the whole text of "buildappversion.txt" in the
    // persistent data directory.
    static void updateBuildAppVersion();

    // The reading routines of the first creation.
    engine::Routine ReadDevelopMode();
    engine::Routine ReadHotFix();
    engine::Routine ReadBuildAppVersion();

    // The test-automation agent made in develop mode; it survives reloads.
    static engine::GameObject* TestAgent();
    // Forgets everything read, as a new process would start; for tests.
    static void ResetForTests();

    static constexpr const char* kAppInfoPath =
        "Launch/UI/LaunchCanvas/emploading/sldLoading/txtAppInfo";
    static constexpr const char* kDevelopModeInfoPath =
        "Launch/UI/LaunchCanvas/emploading/sldLoading/txtDevelpModeInfo";

private:
    static void CreateFpsOverlay();
    // The "Reporter" log viewer, when there is one: error reminder on, two circles to open.
    static void ConfigureLogViewer();
    static void ShowDevelopModeLine(const std::string& text);
    static inline engine::Ref<engine::GameObject> s_testAgent;
};

} // namespace host
