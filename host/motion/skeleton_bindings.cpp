/*
 * Opens skeletons to scripts: it fills the given bindings with the data asset, two skeleton
 * components, two controllers and the copies that describe a playing track or a fired event. The
 * members for playing are written once as a template and applied to both components, so both offer
 * the same calls. Such a call goes from the component to its rig instance or animation player,
 * which may be absent. Starting an animation then raises a script error, while queries, clearing
 * and subscribing fall back to a neutral result. Receivers run while the player is firing, so
 * their errors are caught before they reach it.
 */
#include "host/motion/skeleton_bindings.h"

#include "engine/assets/asset_system.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/ui/graphic.h"
#include "host/motion/spine_controller.h"
#include "script/binding.h"
#include "script/lua_api.h"
#include "script/value_types.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_rig.h"

namespace host {

namespace {

using skeleton::SkeletonRig;
using skeleton::SkeletonRigGraphic;

// This and ToScript copy the four channels in order and do no clamping or colour space change of
// their own.
glm::vec4 Vec(const script::Color& c) {
    return {c.r, c.g, c.b, c.a};
}
script::Color ToScript(const glm::vec4& c) {
    return {c.r, c.g, c.b, c.a};
}

// The player of a component, or a script error naming what is missing.
skeleton::AnimationPlayer& PlayerOf(skeleton::AnimationPlayer* player) {
    // SetAnimation and AddAnimation have to return an entry and have no neutral result to give, so
    // they go through this test. Members that can simply do nothing test the pointer themselves.
    if (!player) {
        throw std::invalid_argument("The skeleton has no skeleton data.");
    }
    return *player;
}

// Only script errors stop here. A LuaException would otherwise unwind through the player that is
// calling its listeners; other C++ exceptions still pass on. Whatever the receiver returns is
// dropped.
template <class... A>
void CallLogged(const script::LuaFunction& receiver, const char* what, const A&... args) {
    try {
        receiver.Call(args...);
    } catch (const script::LuaException& error) {
        engine::Log::Error("Failed to call a skeleton's {} receiver: {}\n{}", what, error.Message(),
                           error.Traceback());
    }
}

// Null stands both for a component without a player and for a track with no current entry, so a
// script can poll this without asking HasSkeletonData first.
template <class C>
std::shared_ptr<TrackPlayInfo> Current(C& self, int track) {
    skeleton::AnimationPlayer* player = self.state();
    const skeleton::TrackPlay* entry = player ? player->Current(track) : nullptr;
    return entry ? TrackPlayInfo::Of(*entry) : nullptr;
}

// The members both skeleton components share.
template <class C>
void BindPlaying(script::ClassBuilder<C>& builder) {
    // The member pointers are formed for each C, so both components must have these members under
    // the same names. One that lacks a member fails to compile when BindPlaying is applied to it.
    builder.Field("skeletonData", &C::skeletonData)
        .Field("skin", &C::skin)
        .Field("animationName", &C::animationName)
        .Field("loop", &C::loop)
        .Field("timeScale", &C::timeScale)
        .Field("scale", &C::scale)
        .Method("HasSkeletonData", &C::HasSkeletonData)
        .Method("SetAnimation",
                [](C& self, int track, const std::string& name, bool loop) {
                    // The entry is copied as soon as it is made, so the script holds its starting
                    // state. To follow its progress the script has to call GetCurrent again.
                    return TrackPlayInfo::Of(
                        PlayerOf(self.state()).SetAnimation(track, name, loop));
                },
                {"trackIndex", "animationName", "loop"})
        .Method("AddAnimation",
                [](C& self, int track, const std::string& name, bool loop, float delay) {
                    // The delay is passed on as given, so the player's own rules for it apply here
                    // just as they do through SpineController::addAnimation.
                    return TrackPlayInfo::Of(
                        PlayerOf(self.state()).AddAnimation(track, name, loop, delay));
                },
                {"trackIndex", "animationName", "loop", "delay"})
        .Method("GetCurrent", [](C& self, int track) { return Current(self, track); },
                {"trackIndex"})
        .Method("ClearTrack",
                [](C& self, int track) {
                    // Without a player nothing can be on the track, so the call is ignored, unlike
                    // SetAnimation, which raises an error.
                    if (skeleton::AnimationPlayer* player = self.state()) {
                        player->ClearTrack(track);
                    }
                },
                {"trackIndex"})
        .Method("ClearTracks",
                [](C& self) {
                    if (skeleton::AnimationPlayer* player = self.state()) {
                        player->ClearTracks();
                    }
                })
        .Method("SetSkin",
                [](C& self, const std::string& name) {
                    skeleton::RigInstance* rig = self.instance();
                    // False means either that there is no rig instance or that the pose refused
                    // the name. The null test has to come first, as pose() is reached through the
                    // instance. The component's skin field is not written here.
                    return rig != nullptr && rig->pose().SetSkin(name);
                },
                {"skin"})
        .Method("FindAnimation",
                [](C& self, const std::string& name) {
                    skeleton::RigInstance* rig = self.instance();
                    // Only whether the name is found goes back to the script, not the animation
                    // itself, which belongs to the data.
                    return rig != nullptr && rig->data().FindAnimation(name) != nullptr;
                },
                {"animationName"})
        // A script function called with (track entry, event) for every fired event, or with
        // (track entry) for every completion, until Unsubscribe(id) or the skeleton's data goes;
        // its errors are logged. Returns the id (0 without data).
        .Method("OnEvent",
                [](C& self, script::LuaFunction receiver) -> uint32_t {
                    skeleton::AnimationPlayer* player = self.state();
                    if (!player) {
                        return 0;
                    }
                    // The receiver is captured by value because the parameter is gone once this
                    // call returns, while the listener runs at later events.
                    return player->SubscribeEvents([receiver](const skeleton::TrackPlay& entry,
                                                              const skeleton::FiredEvent& e) {
                        // Both copies are built anew for each call, so a receiver may keep or
                        // change them without touching the player or what another receiver sees.
                        CallLogged(receiver, "event", TrackPlayInfo::Of(entry),
                                   SkeletonEventInfo::Of(e));
                    });
                },
                {"receiver"})
        .Method("OnComplete",
                [](C& self, script::LuaFunction receiver) -> uint32_t {
                    skeleton::AnimationPlayer* player = self.state();
                    if (!player) {
                        return 0;
                    }
                    // These ids and those from OnEvent go to the same Unsubscribe, so a script
                    // need not remember which kind of subscription an id stands for.
                    return player->SubscribeCompletions(
                        [receiver](const skeleton::TrackPlay& entry) {
                            CallLogged(receiver, "completion", TrackPlayInfo::Of(entry));
                        });
                },
                {"receiver"})
        .Method("Unsubscribe",
                [](C& self, uint32_t id) {
                    // A subscription lives in the player of the present instance. When there is
                    // none, there is nothing to remove and the call ends quietly.
                    if (skeleton::RigInstance* rig = self.existingInstance()) {
                        rig->player().Unsubscribe(id);
                    }
                },
                {"id"})
        .Method("GetAnimationNames", [](C& self) {
            std::vector<std::string> names;
            // The names come in the order in which the data holds its animations. Without an
            // instance the list is empty, which a script can tell from data without animations
            // only by asking HasSkeletonData.
            if (skeleton::RigInstance* rig = self.instance()) {
                for (const skeleton::Animation& a : rig->data().animations) {
                    names.push_back(a.name);
                }
            }
            return names;
        });
}

} // namespace

// Fills the bindings in one pass and keeps no state of its own. The class and member names given
// as text are what scripts use, so changing one breaks the scripts that call it, even though the
// C++ still compiles.
void BindSkeletons(script::Bindings& b) {
    // The asset type is registered before any class is bound. The two StaticType calls are made
    // for the effect of touching the controller types, not for their value, hence the casts to
    // void.
    skeleton::SkeletonDataAsset::Register();
    (void)SpineController::StaticType();
    (void)SpineUIController::StaticType();

    b.Class<skeleton::SkeletonDataAsset>("SkeletonData")
        .Base<engine::Object>()
        .Property("atlasTexture", &skeleton::SkeletonDataAsset::atlasTexture)
        // Skeleton data from a document of the JSON form, kept by the asset system like any
        // asset made at run time (content tools, tests); a fault is a script error.
        .StaticMethod("FromJson",
                      [](const std::string& text, const std::string& name,
                         std::optional<engine::Texture2D*> atlas) {
                          auto data = skeleton::SkeletonData::FromJson(text, name);
                          // The parser gives back a fault as a value and not as an exception. It
                          // is turned into one here, before an asset exists, so a faulty document
                          // leaves nothing behind in the asset system.
                          if (!data) {
                              throw std::invalid_argument(data.error());
                          }
                          // The data is moved out of the parse result and held through a pointer
                          // to const, so those who share it cannot change it that way. Leaving out
                          // the atlas argument gives an asset with a null texture.
                          auto asset = std::make_unique<skeleton::SkeletonDataAsset>(
                              std::shared_ptr<const skeleton::SkeletonData>(*std::move(data)),
                              atlas.value_or(nullptr));
                          asset->SetName(name);
                          // Ownership passes to the asset system here. The name has to be set
                          // before this, since asset no longer holds anything after the move.
                          return engine::KeepAsset(std::move(asset));
                      },
                      {"json", "name", "atlas"});

    // These are fields of a copy made by TrackPlayInfo::Of, so writing to one changes nothing in
    // the track that is playing.
    b.Class<TrackPlayInfo>("TrackPlay")
        .Field("trackIndex", &TrackPlayInfo::trackIndex)
        .Field("animationName", &TrackPlayInfo::animationName)
        .Field("loop", &TrackPlayInfo::loop)
        .Field("trackTime", &TrackPlayInfo::trackTime)
        .Field("animationTime", &TrackPlayInfo::animationTime)
        .Field("duration", &TrackPlayInfo::duration)
        .Field("delay", &TrackPlayInfo::delay)
        .Field("timeScale", &TrackPlayInfo::timeScale)
        .Field("mixDuration", &TrackPlayInfo::mixDuration)
        .Field("mixTime", &TrackPlayInfo::mixTime);

    b.Class<SkeletonEventInfo>("SkeletonEvent")
        .Field("name", &SkeletonEventInfo::name)
        .Field("intValue", &SkeletonEventInfo::intValue)
        .Field("floatValue", &SkeletonEventInfo::floatValue)
        .Field("stringValue", &SkeletonEventInfo::stringValue)
        .Field("time", &SkeletonEventInfo::time);

    // The builder is kept in a variable because BindPlaying takes it by reference to add the
    // shared members after the class's own. The graphic below is done in the same way.
    auto rig = b.Class<SkeletonRig>("SkeletonRig");
    rig.Base<engine::Behaviour>()
        .Field("material", &SkeletonRig::material)
        .Field("boneRoot", &SkeletonRig::boneRoot)
        .Property(
            "color", [](SkeletonRig& self) { return ToScript(self.color); },
            [](SkeletonRig& self, script::Color c) { self.color = Vec(c); })
        .Method("SetMaterialOverride",
                [](SkeletonRig& self, engine::Material* original, engine::Material* replacement) {
                    // SpineController::setGray makes this same call on its rig to swap in the grey
                    // material, and passes the original for both arguments to go back.
                    self.SetMaterialOverride(original, replacement);
                },
                {"original", "replacement"})
        .Method("ClearMaterialOverride",
                [](SkeletonRig& self, engine::Material* original) {
                    self.ClearMaterialOverride(original);
                },
                {"original"})
        .Method("GetBoneRoot", [](SkeletonRig& self, bool create) { return self.BoneRoot(create); },
                {"create"});
    BindPlaying(rig);

    auto graphic = b.Class<SkeletonRigGraphic>("SkeletonRigGraphic");
    // The accessors pass plain pointers and convert to and from the component's reference.
    // SpineUIController writes this same member in Awake and setGray, so a material set by a
    // script lasts until the next of those calls on the object.
    graphic.Base<engine::Graphic>().Property(
        "material", [](SkeletonRigGraphic& self) { return self.material.Get(); },
        [](SkeletonRigGraphic& self, engine::Material* m) { self.material = m; });
    BindPlaying(graphic);

    // Methods are bound by member pointer where scripts can pass the parameter types directly. The
    // two colour methods take a glm::vec4, so they go through a lambda that converts the script's
    // colour first.
    b.Class<SpineController>("Cstolua.SpineController")
        .Base<engine::Behaviour>()
        .Field("originalMaterial", &SpineController::originalMaterial)
        .Field("grayMaterial", &SpineController::grayMaterial)
        .Method("init", &SpineController::init)
        .Method("getSkeletonAnimation", &SpineController::getSkeletonAnimation)
        .Method("setAnimation", &SpineController::setAnimation, {"trackIndex", "animation", "loop"})
        .Method("addAnimation", &SpineController::addAnimation,
                {"trackIndex", "animation", "loop", "delay"})
        .Method("setPause", &SpineController::setPause, {"value"})
        .Method("setAlpha", &SpineController::setAlpha, {"alpha"})
        .Method("setGray", &SpineController::setGray, {"value"})
        .Method("changeColor",
                [](SpineController& self, script::Color c) { self.changeColor(Vec(c)); }, {"color"})
        .Method("setBlackColor",
                [](SpineController& self, script::Color c) { self.setBlackColor(Vec(c)); },
                {"color"})
        .Method("setOrder", &SpineController::setOrder, {"order"})
        .Method("getAnimationTime", &SpineController::getAnimationTime, {"actName"})
        .Method("getEventTime", &SpineController::getEventTime, {"actName", "eventName"})
        .Method("checkEventExist", &SpineController::checkEventExist, {"actName", "eventName"})
        .Method("checkAnimationExist", &SpineController::checkAnimationExist, {"actName"})
        .Method("checkSpineResources", &SpineController::checkSpineResources)
        .Method("unloadTexture", &SpineController::unloadTexture)
        .Method("setEventCallBack", &SpineController::setEventCallBack, {"callback"})
        .Method("setAnimationEndCallBack", &SpineController::setAnimationEndCallBack, {"callback"})
        .Method("removeAnimationEndCallBack", &SpineController::removeAnimationEndCallBack)
        .Method("create", &SpineController::create, {"filePath", "parent"})
        .Method("loadTexture", &SpineController::loadTexture, {"fileName"});

    // This controller has no playing members; scripts play a UI skeleton through the
    // SkeletonRigGraphic class bound above.
    b.Class<SpineUIController>("Cstolua.SpineUIController")
        .Base<engine::Behaviour>()
        .Field("originalMaterial", &SpineUIController::originalMaterial)
        .Field("grayMaterial", &SpineUIController::grayMaterial)
        .Method("setGray", &SpineUIController::setGray, {"value"});
}

} // namespace host
