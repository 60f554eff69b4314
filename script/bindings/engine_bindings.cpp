#include "script/bindings/engine_bindings.h"

namespace script {

void BindEngine(Bindings& bindings) {
    BindCore(bindings);
    BindUi(bindings);
    BindDebug(bindings);
}

} // namespace script
