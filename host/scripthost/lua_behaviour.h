#pragma once
// LuaBehaviour: the base of the components that bind a scene object to a script table. It keeps
// the named click registry `buttons` (an object's name -> the script function its button calls
// with the object) and, when destroyed, empties it and asks for the full memory clean-up.
//
// A registration attaches one listener to the object's button. Releasing the function
// (RemoveClick, ClearClick, destruction) also detaches that listener, so a later click never
// reaches a released function.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/core/game_object.h"
#include "host/core/base.h"
#include "script/lua_ref.h"

namespace engine {
class Button;
}

namespace host {

// The full memory clean-up that destroying a behaviour asks for (Util::ClearMemory: the engine's
// garbage collection and unloading of assets nothing references, then a full cycle of the script
// runtime when the "LuaManager" exists). It runs once at the end of a frame in which any was
// asked for, after the frame's destruction; without an engine, at once.
void RequestMemoryCleanUp();
// Clean-ups run so far in this process.
int64_t MemoryCleanUpsRun();

class LuaBehaviour : public View {
    VANTROK_OBJECT(LuaBehaviour, View)
    LuaBehaviour() = default;
    ~LuaBehaviour() override;

    // Registers func under go's name and adds a listener calling func(go) to go's button. Nothing
    // for a null go or func. Throws script::ScriptError, before registering anything, when the
    // name is taken or go has no button.
    void AddClick(engine::GameObject* go, script::LuaFunction func);
    // Releases the function registered under go's name and detaches its listener.
    void RemoveClick(engine::GameObject* go);
    // Releases every registered function and detaches their listeners.
    void ClearClick();
    // Whether a function is registered under the name.
    bool HasClick(const std::string& name) const { return buttons.count(name) != 0; }
    size_t ClickCount() const { return buttons.size(); }

    void OnDestroy() override;

protected:
    struct Click {
        script::LuaFunction func;
        engine::Ref<engine::Button> button;
        uint64_t listener = 0;
    };
    // Releases the function and detaches its listener from the button, if that is still there.
    static void Release(Click& click);

    std::map<std::string, std::shared_ptr<Click>> buttons;
};

} // namespace host
