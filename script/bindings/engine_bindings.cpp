#include "script/bindings/engine_bindings.h"

namespace script {

void BindEngine(Bindings& bindings) {
    BindEngineCore(bindings);
    BindEngineUi(bindings);
    BindEngineDebug(bindings);
}

} // namespace script
