#pragma once
// RedDotControl: ties a notification dot to the scripts' red-dot registry. The dot starts hidden
// (its canvas group's alpha 0); while the component is enabled it is registered with the scripts
// ("RedDotManager.regist" with dotKey and the canvas group), which show it by setting that
// group's alpha. Check asks the scripts to look at the key again ("RedDotManager.call");
// disabling unregisters it ("RedDotManager.remove") and hides it, except while the application
// quits. The functions are looked up by name in the main state at each call; a missing one is
// skipped.
//
// mainLua is the script runtime's manager: the manager hands itself over when its state opens
// and takes itself back as it closes; scripts may set it too. A dot without a canvas group works:
// the scripts receive nil and there is nothing to hide.

#include <string>

#include "engine/core/component.h"
#include "engine/ui/canvas.h"
#include "host/scripthost/lua_manager.h"

namespace host {

class RedDotControl : public engine::Behaviour {
    VANTROK_OBJECT(RedDotControl, engine::Behaviour)
    RedDotControl() = default;

    static LuaManager* mainLua();
    static void SetMainLua(LuaManager* manager);

    std::string dotKey;
    engine::Ref<engine::CanvasGroup> canvas;
    bool breakDestroy = false;

    void Regist();
    void Check();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnApplicationQuit() override { breakDestroy = true; }

private:
    // Calls the scripts' function when the main state has it; with or without the group.
    void CallScripts(const char* name, bool withGroup);
};

} // namespace host
