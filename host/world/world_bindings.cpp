/*
 * Describes the camera and touch controllers to the script registry: the fields scripts may read
 * and write and the methods they may call. BindWorld has to run before InstallBindings, which
 * walks the registered classes once to build their script tables.
 */
#include "host/world/world_bindings.h"

#include "host/world/camera_shake.h"
#include "host/world/city_camera.h"
#include "host/world/level_map.h"
#include "script/binding.h"

namespace host {

namespace {

// The fields both city camera controllers share, bound on each of them.
template <class T>
script::ClassBuilder<T>& CityCameraFields(script::ClassBuilder<T>& c) {
    // Behaviour is named as the base because Resolve finds only bound types, and CityCameraDrag is
    // not bound here. The casts turn its member pointers into pointers to members of T, the class
    // being bound.
    return c.template Base<engine::Behaviour>()
        .Field("forward", static_cast<bool T::*>(&CityCameraDrag::forward))
        .Field("mainCamera",
               static_cast<engine::Ref<engine::Camera> T::*>(&CityCameraDrag::mainCamera));
}

} // namespace

void BindWorld(script::Bindings& b) {
    // Placed in scene files and templates, created by name.
    (void)MainCityTouch::StaticType();

    // Kept in a local because CityCameraFields takes a non-const reference, which cannot bind to a
    // temporary.
    auto city = b.Class<MainCityCameraController>("MainCityCameraController");
    CityCameraFields(city);
    auto city2 = b.Class<MainCityTouch2>("MainCityTouch2");
    CityCameraFields(city2).Field("isPassed", &MainCityTouch2::isPassed);

    // The dot puts the class into a global script table Cstolua, under the name LevelMapDrag.
    b.Class<LevelMapDrag>("Cstolua.LevelMapDrag")
        .Base<engine::Behaviour>()
        .Field("forward", &LevelMapDrag::forward)
        .Field("mainCamera", &LevelMapDrag::mainCamera)
        .Field("isPassed", &LevelMapDrag::isPassed)
        .Method("setTargetPostion", &LevelMapDrag::setTargetPostion, {"pos"});
    b.Class<TowerWindowTouch>("TowerWindowTouch")
        .Base<engine::Behaviour>()
        .Field("forward", &TowerWindowTouch::forward)
        .Method("InitMoveCall", &TowerWindowTouch::InitMoveCall, {"moveCall", "dragEndCall"});

    b.Class<CameraShake>("CameraShake")
        .Base<engine::Behaviour>()
        .Field("positionShake", &CameraShake::positionShake)
        .Field("angleShake", &CameraShake::angleShake)
        .Field("cycleTime", &CameraShake::cycleTime)
        .Field("cycleCount", &CameraShake::cycleCount)
        .Field("fCycleCount", &CameraShake::fCycleCount)
        .Field("fixShake", &CameraShake::fixShake)
        .Field("unscaleTime", &CameraShake::unscaleTime)
        .Field("bothDir", &CameraShake::bothDir)
        .Field("autoDisable", &CameraShake::autoDisable)
        .Method("Restart", &CameraShake::Restart);
}

} // namespace host
