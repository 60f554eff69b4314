#include "script/bindings/engine_bindings.h"

#include "script/lua_manager.h"

namespace script {

void BindEngine(Bindings& bindings) {
    BindEngineCore(bindings);
    BindEngineUi(bindings);
    BindEngineAssets(bindings);
    BindEngineRender(bindings);
    BindEngineAudio(bindings);
    BindEngineAnimation(bindings);
    BindEngineDebug(bindings);
    DeclareRuntimeCalls(bindings);
}

} // namespace script
