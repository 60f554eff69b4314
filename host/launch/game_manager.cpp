/*
 * Drives the launch screen and gives the launch stages their access to the rest of the program.
 * Creation checks the package, binds the scene's widgets, loads the texts and then lets the
 * network check start the stages. The stages call back through the LaunchView methods to change
 * progress, put up dialogs, initialise resources and finally start the scripts. Progress and
 * dialog state is stored in members before the widgets are touched, and taps are judged by that
 * stored state. Managers are looked up when they are needed, and each lookup handles a missing
 * one.
 */
#include "host/launch/game_manager.h"

#include <exception>

#include "engine/assets/asset_system.h"
#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/net/reachability.h"
#include "engine/web/web_request.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/launch/develop_mode_controller.h"
#include "host/launch/launch_scenes.h"
#include "host/launch/launch_setup.h"
#include "host/launch/launch_texts.h"
#include "host/launch/launch_widgets.h"
#include "host/net/network_manager.h"
#include "host/resources/resource_manager.h"
#include "host/scripthost/lua_manager.h"
#include "host/services/android_plugins.h"

namespace host {

namespace {

// The slider and its text lie below the loading panel, and DevelopModeController spells out paths
// below the same slider. Renaming one of these scene objects means changing the constants in both
// places.
constexpr const char* kLoadingPath = "Launch/UI/LaunchCanvas/emploading";
constexpr const char* kSliderPath = "Launch/UI/LaunchCanvas/emploading/sldLoading";
constexpr const char* kProgressTextPath = "Launch/UI/LaunchCanvas/emploading/sldLoading/txtContent";

} // namespace

VANTROK_REGISTER_TYPE(GameManager) {}

GameManager::GameManager() = default;
GameManager::~GameManager() = default;

// The order matters: T() reads the dictionary, and setting the progress text needs the label that
// FindLaunchScreen binds. Each early return leaves m_launched false and starts no stage.
void GameManager::Awake() {
    if (!launch_setup::CheckPackageData(engine::Application::identifier())) {
        return;
    }
    if (!FindLaunchScreen()) {
        return;
    }
    try {
        launch_setup::LoadLanguageDictionary(m_languageDictionary);
        // The stages build the manifest and patch addresses from this, as in updateUrl +
        // "/patch/...", so it has to be set before checkNetEnable can start Init.
        m_stages.updateUrl = launch_setup::ResolveUpdateUrl();
        if (engine::Application::platform() == engine::PlatformProfile::Android) {
            AndroidPlugins::detectNotchScreen();
        }
        SetProgressText(T(launch_keys::kCreated));
    } catch (const std::exception& error) {
        // The texts ship with the package: without them there is no launch to show.
        engine::Log::Error("{}", error.what());
        return;
    }
    // Set before the network check, so that whatever the check starts already finds Launched()
    // true. Being offline still counts as launched, with the no-network dialog showing.
    m_launched = true;
    checkNetEnable();
}

// Looks up all six objects before storing one, so a failed search leaves the members as they were
// and attaches no click handler.
bool GameManager::FindLaunchScreen() {
    engine::GameObject* root = engine::GameObject::Find(kLoadingPath);
    engine::GameObject* dialogObject = launch_widgets::FindChild(root, "RemindDialog");
    engine::GameObject* slider = engine::GameObject::Find(kSliderPath);
    engine::GameObject* text = engine::GameObject::Find(kProgressTextPath);
    engine::GameObject* button1 = launch_widgets::FindChild(dialogObject, "Buttons/Button1");
    engine::GameObject* button2 = launch_widgets::FindChild(dialogObject, "Buttons/Button2");
    // Parents are tested before their children, so the log names the cause: without "RemindDialog"
    // it reports that object and not Button1.
    const char* missing = root == nullptr           ? kLoadingPath
                          : dialogObject == nullptr ? "RemindDialog"
                          : slider == nullptr       ? kSliderPath
                          : text == nullptr         ? kProgressTextPath
                          : button1 == nullptr      ? "RemindDialog/Buttons/Button1"
                          : button2 == nullptr      ? "RemindDialog/Buttons/Button2"
                                                    : nullptr;
    if (missing != nullptr) {
        engine::Log::Error(
            "Failed to find the launch screen object '{}': not in the loaded scenes.", missing);
        return false;
    }
    loading = root;
    dialog = dialogObject->transform();
    m_progressSlider = slider;
    m_txtProgress = text;
    m_button1 = button1;
    m_button2 = button2;
    m_sliderVisible = slider->activeSelf();
    // The buttons may outlive this manager (a reload destroys it first).
    engine::Ref<GameManager> self = this;
    launch_widgets::OnClick(button1, [self] {
        if (GameManager* manager = self.Get()) {
            manager->TapDialogButton(1);
        }
    });
    launch_widgets::OnClick(button2, [self] {
        if (GameManager* manager = self.Get()) {
            manager->TapDialogButton(2);
        }
    });
    // Only the visibility comes from the scene. If the dialog starts out active, its stored labels
    // and actions are still empty, so taps do nothing until showDialog fills them.
    m_dialogState.visible = dialogObject->activeSelf();
    return true;
}

// The script runtime closes before the bundles are unloaded, so scripts are no longer running when
// the assets go. The network and script managers may already be gone, hence the tests.
void GameManager::OnDestroy() {
    if (NetworkManager* network = NetManager()) {
        network->Unload();
    }
    // Inside this class the bare name LuaManager is the accessor called on the right, so the type
    // needs its namespace.
    if (host::LuaManager* lua = LuaManager()) {
        lua->Close();
    }
    for (engine::AssetBundle* bundle : engine::AssetBundle::GetAllLoadedAssetBundles()) {
        bundle->Unload(true);
    }
    engine::Log::Info("~GameManager was destroyed");
}

// ----- launch screen ---------------------------------------------------------------------------

void GameManager::SetProgressText(const std::string& text) {
    m_progressText = text;
    launch_widgets::SetLabel(m_txtProgress.Get(), text);
}

void GameManager::SetProgressValue(float value) {
    m_progressValue = value;
    launch_widgets::SetSliderValue(m_progressSlider.Get(), value);
}

void GameManager::ShowProgressSlider() {
    m_sliderVisible = true;
    if (engine::GameObject* slider = m_progressSlider.Get()) {
        slider->SetActive(true);
    }
}

void GameManager::showDialog(const std::string& content, const std::string& btn1,
                             std::function<void()> btn1Cb, const std::string& btn2,
                             std::function<void()> btn2Cb) {
    m_dialogState = {true, content, btn1, btn2};
    m_btn1Cb = std::move(btn1Cb);
    // An action passed with an empty label is dropped, so a hidden Button2 keeps no callback, not
    // even one from an earlier dialog.
    m_btn2Cb = btn2.empty() ? nullptr : std::move(btn2Cb);
    if (engine::Transform* transform = dialog.Get()) {
        engine::GameObject* object = transform->gameObject();
        launch_widgets::SetLabel(launch_widgets::FindChild(object, "txtContent"), content);
        launch_widgets::SetLabel(launch_widgets::FindChild(object, "Buttons/Button1/Text"), btn1);
        if (engine::GameObject* button2 = m_button2.Get()) {
            // Also switches the button back on: a one-button dialog hides it, and the next dialog
            // with two labels needs it again.
            button2->SetActive(!btn2.empty());
            launch_widgets::SetLabel(launch_widgets::FindChild(object, "Buttons/Button2/Text"),
                                     btn2);
        }
        // Activated after the labels are set, so the dialog does not appear with the previous
        // text.
        object->SetActive(true);
    }
    if (btn2.empty()) {
        engine::Log::Info("Launch dialog: \"{}\" [{}]", content, btn1);
    } else {
        engine::Log::Info("Launch dialog: \"{}\" [{}] [{}]", content, btn1, btn2);
    }
}

// Labels and actions stay stored; clearing visible is what makes TapDialogButton ignore later
// taps.
void GameManager::HideDialog() {
    m_dialogState.visible = false;
    if (engine::Transform* transform = dialog.Get()) {
        transform->gameObject()->SetActive(false);
    }
}

void GameManager::TapDialogButton(int button) {
    if (!m_dialogState.visible || (button == 2 && m_dialogState.btn2.empty())) {
        return;
    }
    // The action may replace the actions (another dialog); run a copy.
    std::function<void()> action = button == 1 ? m_btn1Cb : button == 2 ? m_btn2Cb : nullptr;
    // An empty action is allowed and does nothing. The dialog is not closed here, so an action
    // that should close it calls HideDialog itself, as the no-network one does.
    if (action) {
        action();
    }
}

bool GameManager::TapObject(const engine::GameObject* object) {
    // Must come first: a button reference can yield null too, and a null object would then compare
    // equal to it and count as a tap.
    if (object == nullptr) {
        return false;
    }
    // The result says only that the object is a dialog button. It is true even when
    // TapDialogButton ignores the tap because the dialog is hidden.
    if (object == m_button1.Get()) {
        TapDialogButton(1);
        return true;
    }
    if (object == m_button2.Get()) {
        TapDialogButton(2);
        return true;
    }
    return false;
}

void GameManager::showHotUpdateRemindDialog(int64_t fileSize) {
    m_stages.ShowHotUpdateRemindDialog(fileSize);
}

void GameManager::Reload() {
    launch_scenes::StartReload();
}

void GameManager::KeepAcrossLoads() {
    engine::GameObject* object = gameObject();
    if (engine::Engine* engine = engine::Engine::Current(); engine && object) {
        // Climbs to the topmost parent, so that the whole hierarchy is kept: for a manager on C in
        // A/B/C, A is handed over.
        while (object->parentObject() != nullptr) {
            object = object->parentObject();
        }
        engine->Scenes().DontDestroyOnLoad(object);
    }
}

bool GameManager::IsDisableHotFix() {
    return DevelopModeController::isDisableHotFix();
}

// The update calls this after each finished step, so with steps 1 to 2 and 2 to 3, a failure in
// the second leaves 2 on the info line.
void GameManager::UpdateAppInfo(const std::string& hotUpdateVersion) {
    DevelopModeController::updateAppInfo(hotUpdateVersion);
}

void GameManager::UpdateBuildAppVersion() {
    DevelopModeController::updateBuildAppVersion();
}

// ----- network check and server notice ---------------------------------------------------------

void GameManager::checkNetEnable() {
    if (engine::Reachability::IsReachable()) {
        StartCoroutine(Init());
        return;
    }
    // Capturing this is enough, because the action is stored in this manager and run only through
    // its TapDialogButton. HideDialog comes before Reload, since a reload destroys the manager.
    showDialog(
        T(launch_keys::kNoNetwork), T(launch_keys::kNoNetworkButton),
        [this] {
            HideDialog();
            Reload();
        },
        "", nullptr);
}

void GameManager::getServerNotify(const std::string& url) {
    StartCoroutine(doGetServerNotify(url));
}

// The url is taken by value because the routine outlives the call that started it, and a reference
// could dangle after the first suspension.
engine::Routine GameManager::doGetServerNotify(std::string url) {
    std::shared_ptr<engine::WebRequest> request =
        engine::Engine::Current()->Web().Get(url, {.maxBytes = host::AppConst::MaxRecordBytes});
    co_await request;
    const bool failed = !request->Succeeded();
    const std::string text = failed ? request->Error() : request->Text();
    if (failed) {
        engine::Log::Info("doGetServerNotify error: {}", text);
    } else {
        engine::Log::Info("doGetServerNotify data: {}", text);
    }
    // Looked up after the wait, not before, because the manager may have changed or gone while the
    // request was running.
    host::LuaManager* lua = facade()->GetManager<host::LuaManager>(ManagerName::Lua);
    if (lua == nullptr) {
        engine::Log::Error("Failed to call net.NetWork.serverNotify: no \"LuaManager\".");
        co_return;
    }
    try {
        // Lua's require returns the module as its first result and loads it only once, so repeated
        // notices reach the same module table.
        std::vector<script::LuaValue> module =
            lua->CallFunction("require", std::string("net.NetWork"));
        script::LuaFunction serverNotify = module.empty()
                                               ? script::LuaFunction()
                                               : module[0].AsTable().GetFunction("serverNotify");
        serverNotify.Call(text);
    } catch (const script::LuaException& error) {
        engine::Log::Error("Failed to call net.NetWork.serverNotify: {}", error.what());
    }
}

// ----- the steps after the update ----------------------------------------------------------------

void GameManager::Update() {
    m_stages.Update();
}

void GameManager::ClearBundleCache() {
    if (engine::AssetSystem* assets = engine::AssetSystem::Current()) {
        // A failed clear is only logged: DoUpdateResource calls this after its last step and goes
        // on to initialise the resources either way.
        if (engine::Status status = assets->Cache().Clear(); !status) {
            engine::Log::Error("{}", status.error());
        }
    }
}

// The callback leads through OnInitialize to StartScripts. Without a ResourceManager it is never
// called, so the launch goes no further than this log line.
void GameManager::InitializeResources(std::function<void()> done) {
    auto* resources = engine::Cast<ResourceManager>(ResManager());
    if (resources == nullptr) {
        engine::Log::Error("Failed to initialize the resources: no \"ResourceManager\".");
        return;
    }
    resources->Initialize(AppConst::AssetDir, std::move(done));
}

void GameManager::StartScripts() {
    // Main, init and what they call may destroy any manager, this one included: only engine
    // references are trusted after each call.
    engine::Ref<GameManager> self(this);
    engine::Ref<host::LuaManager> lua(LuaManager());
    if (!lua) {
        engine::Log::Error("Failed to start the scripts: no \"LuaManager\".");
        return;
    }
    // Captures the two references themselves, so each call tests what is alive at that moment. If
    // both are gone, the game manager is the one named.
    auto stopped = [&] {
        const char* gone = !self ? ManagerName::Game : !lua ? ManagerName::Lua : nullptr;
        if (gone != nullptr) {
            engine::Log::Error("The launch stopped: the scripts destroyed \"{}\".", gone);
        }
        return gone != nullptr;
    };
    try {
        lua->InitStart();
        if (stopped()) {
            return;
        }
        // Lua's loadfile only compiles the file and returns it as a function; its code runs in the
        // separate call below.
        std::vector<script::LuaValue> init = lua->CallFunction("loadfile", std::string("init"));
        if (!init.empty()) {
            init[0].AsFunction().Call();
        }
        // Tested again because the init code may have destroyed a manager that survived InitStart.
        if (stopped()) {
            return;
        }
    } catch (const script::LuaException& error) {
        // The launch ends here, on the launch screen.
        engine::Log::Error("Failed to start the scripts: {}", error.what());
        // Neither this path nor the stopped() returns touch a member, because this manager may no
        // longer exist.
        return;
    }
    // Reached only when both script steps returned without a LuaException and both managers are
    // still alive. The flag is static, so it outlasts this manager.
    initialize = true;
}

} // namespace host
