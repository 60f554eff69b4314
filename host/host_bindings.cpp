/*
 * Fills a script bindings object with the engine's classes and then the host's, one group at a
 * time. The overload without arguments does this for the global bindings. A new group of host
 * classes has to be added to this list to reach scripts through it.
 */
#include "host/host_bindings.h"

#include "host/core/core_bindings.h"
#include "host/launch/launch_bindings.h"
#include "host/lua_helper.h"
#include "host/main.h"
#include "host/motion/motion_bindings.h"
#include "host/motion/skeleton_bindings.h"
#include "host/net/net_bindings.h"
#include "host/resources/resource_manager_bindings.h"
#include "host/resources/scene_object_factory.h"
#include "host/scripthost/scripthost_bindings.h"
#include "host/services/services_bindings.h"
#include "host/ui/ui_bindings.h"
#include "host/ui_motion_bindings.h"
#include "host/world/world_bindings.h"
#include "script/binding.h"
#include "script/bindings/engine_bindings.h"

namespace host {

void BindScriptClasses(script::Bindings& bindings) {
    // The guard belongs to the bindings object passed in, so repeated calls on one object return
    // here while another object still gets the full set.
    if (!bindings.FirstTime("host classes")) {
        return;
    }
    // Scene files create it by name.
    (void)Main::StaticType();
    script::BindEngine(bindings);
    BindCore(bindings);
    BindScriptHost(bindings);
    BindNet(bindings);
    BindServices(bindings);
    BindHostUi(bindings);
    BindMotion(bindings);
    BindUiMotion(bindings);
    BindWorld(bindings);
    BindSkeletons(bindings);
    BindResourceManager(bindings);
    BindSceneObjectFactory(bindings);
    BindLaunch(bindings);
    BindLuaHelper(bindings);
}

void BindScriptClasses() {
    // Goes through the same guard, so calling it again is harmless.
    BindScriptClasses(script::Bindings::Global());
}

} // namespace host
