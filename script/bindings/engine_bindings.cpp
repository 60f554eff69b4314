#include "script/bindings/engine_bindings.h"

namespace script {

void BindEngine(Bindings& bindings) {
    BindEngineCore(bindings);
    BindEngineUi(bindings);
    BindEngineAssets(bindings);
    BindEngineDebug(bindings);
}

} // namespace script
