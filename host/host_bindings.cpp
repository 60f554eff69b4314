#include "host/host_bindings.h"

#include "host/core/android_plugins.h"
#include "host/core/core_bindings.h"
#include "host/launch/launch_bindings.h"
#include "host/resources/asset_bindings.h"
#include "host/resources/resource_manager_bindings.h"
#include "host/resources/scene_object_factory.h"
#include "script/binding.h"
#include "script/engine_bindings.h"

namespace host {

void BindScriptClasses(script::Bindings& bindings) {
    if (!bindings.FirstTime("host classes")) {
        return;
    }
    script::BindEngine(bindings);
    BindCoreClasses(bindings);
    BindAndroidPlugins(bindings);
    BindAssetClasses(bindings);
    BindResourceManager(bindings);
    BindSceneObjectFactory(bindings);
    BindLaunch(bindings);
}

void BindScriptClasses() {
    BindScriptClasses(script::Bindings::Global());
}

} // namespace host
