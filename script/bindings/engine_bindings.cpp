/*
 * Runs the area binders one after another on a single Bindings object, core first because later
 * areas name Object, Component and Behaviour as bases, and DeclareRuntimeCalls last.
 */
#include "script/bindings/engine_bindings.h"

#include "script/lua_manager.h"

namespace script {

void BindEngine(Bindings& bindings) {
    BindEngineCore(bindings);
    BindEngineApplication(bindings);
    BindEngineInput(bindings);
    BindEngineCamera(bindings);
    BindEngineUi(bindings);
    BindEngineUiEvents(bindings);
    BindEngineAssets(bindings);
    BindEngineRender(bindings);
    BindEngineAudio(bindings);
    BindEngineAnimation(bindings);
    BindEngineDebug(bindings);
    DeclareRuntimeCalls(bindings);
}

} // namespace script
