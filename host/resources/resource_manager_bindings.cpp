/*
 * Describes two manager classes to the script runtime: scripts use the string names given here,
 * and a small lambda turns the script's arguments into the C++ call. Most lambdas pass their
 * arguments straight on; the others fill in an argument the script left out, wrap a single name in
 * a list, or convert a count to a script number. The pool manager is registered by the same call
 * as the resource manager, so one BindResourceManager covers both.
 */
#include "host/resources/resource_manager_bindings.h"

#include <optional>

#include "host/resources/object_pool_manager.h"
#include "host/resources/resource_manager.h"
#include "script/binding.h"

namespace host {

// The strings listed after a lambda name its parameters in order, without self, so a changed
// parameter list needs the same change there. Renaming a method string breaks the scripts that
// call it, even though the C++ still compiles.
void BindResourceManager(script::Bindings& bindings) {
    bindings.Class<ResourceManager>("ResourceManager")
        .Base<engine::Behaviour>()
        .Method("Initialize",
                [](ResourceManager& self, std::string manifestName, script::LuaFunction initOK) {
                    // The script function is captured by value: initOK may be called after this
                    // lambda has returned, when its own parameter is gone.
                    self.Initialize(manifestName, [initOK] { initOK.Call(); });
                },
                {"manifestName", "initOK"})
        .StaticMethod("GetTotalMemory", [] { return ResourceManager::GetTotalMemory(); })
        .Method("LoadPrefab",
                [](ResourceManager& self, std::string abName, std::vector<std::string> names,
                   script::LuaFunction func) { self.LoadPrefab(abName, names, std::move(func)); },
                {"abName", "names", "func"})
        .Method("LoadPrefab",
                [](ResourceManager& self, std::string abName, std::string name,
                   script::LuaFunction func) {
                    // A single name becomes a list of one, so "icon" is served as {"icon"}.
                    // Spelling out the vector also selects the overload that takes a script
                    // function; the one for a plain string takes a C++ callback.
                    self.LoadPrefab(abName, std::vector<std::string>{name}, std::move(func));
                },
                {"abName", "name", "func"})
        .Method("UnloadAssetBundle",
                [](ResourceManager& self, std::string abName, std::optional<bool> isThorough) {
                    // The argument is passed on every call, so the default in the C++ declaration
                    // never applies here; false is repeated and has to be kept in step with it.
                    self.UnloadAssetBundle(abName, isThorough.value_or(false));
                },
                {"abName", "isThorough"})
        .Method("LoadPrefabSyncByResource",
                [](ResourceManager& self, std::string abName, std::string assetName) {
                    return self.LoadPrefabSyncByResource(abName, assetName);
                },
                {"abName", "assetName"})
        .Method("LoadPrefabSync",
                [](ResourceManager& self, std::string abName, std::string assetName) {
                    return self.LoadPrefabSync(abName, assetName);
                },
                {"abName", "assetName"})
        .Method("LoadPrefabAsync",
                [](ResourceManager& self, std::string abName, std::string assetName,
                   script::LuaFunction func) { self.LoadPrefabAsync(abName, assetName, func); },
                {"abName", "assetName", "func"})
        .Method("unloadResourcesAssets",
                [](ResourceManager& self) { self.unloadResourcesAssets(); })
        .Method(
            "LoadAssetBundle",
            [](ResourceManager& self, std::string abname) { return self.LoadAssetBundle(abname); },
            {"abname"})
        .Method(
            "setShouldNotUnloadBundle",
            [](ResourceManager& self, std::string value) { self.setShouldNotUnloadBundle(value); },
            {"value"})
        .Method("checkBundleFileExist",
                [](ResourceManager& self, std::string bundleFile) {
                    return self.checkBundleFileExist(bundleFile);
                },
                {"bundleFile"});

    // CreatePool takes its size as an optional, and a script that leaves it out gets a pool
    // created with 0.
    bindings.Class<ObjectPoolManager>("ObjectPoolManager")
        .Base<engine::Behaviour>()
        .Method(
            "CreatePool",
            [](ObjectPoolManager& self, const std::string& name, engine::GameObject* prefab,
               std::optional<int> size) { return self.CreatePool(name, prefab, size.value_or(0)); },
            {"name", "prefab", "size"})
        .Method("HasPool",
                [](ObjectPoolManager& self, const std::string& name) { return self.HasPool(name); },
                {"name"})
        .Method("Get",
                [](ObjectPoolManager& self, const std::string& name) { return self.Get(name); },
                {"name"})
        .Method("Release",
                [](ObjectPoolManager& self, const std::string& name, engine::GameObject* object) {
                    return self.Release(name, object);
                },
                {"name", "object"})
        .Method("IdleCount",
                [](ObjectPoolManager& self, const std::string& name) {
                    // The count is handed over as a double, which holds whole numbers exactly up
                    // to 2^53.
                    return static_cast<double>(self.IdleCount(name));
                },
                {"name"})
        .Method("DestroyPool",
                [](ObjectPoolManager& self, const std::string& name) { self.DestroyPool(name); },
                {"name"});
}

} // namespace host
