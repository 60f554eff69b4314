// Script bindings of host/motion: the tween enumerations, the handles XTween and XSequence, the
// facade GameTween, and the tweening library's own bindings (the class Tween and the static class
// Tweening), through which scripts make a tween directly for XTween.New.

#include "host/motion/motion_bindings.h"

#include <glm/vec4.hpp>

#include "host/motion/game_tween.h"
#include "host/motion/script_values.h"
#include "host/motion/x_tween.h"
#include "script/binding.h"
#include "tween/sequence.h"
#include "tween/tween_manager.h"
#include "tween/tweeners.h"

// A tween's script value lives while the tween does: it watches the tween's life token, so a
// killed (or recycled) tween's value reads as destroyed instead of reaching another tween.
template <>
struct script::Converter<tween::Tween*> {
    // Recognising and reading a tween are left to the ordinary object converter. Only Push is
    // special, because that is where the script value's lifetime is decided.
    static bool Is(lua_State* L, int idx) { return ObjectConverter<tween::Tween>::Is(L, idx); }
    static tween::Tween* Get(lua_State* L, int idx) {
        return ObjectConverter<tween::Tween>::Get(L, idx);
    }
    // Used wherever a bound function returns a tween::Tween*, such as the Tweening functions or
    // the tween property of XTween. The script value does not keep the tween alive.
    static void Push(lua_State* L, tween::Tween* tween) {
        // An inactive tween is treated like a null one. A script therefore gets nil at once, and
        // not a value that already reads as destroyed.
        if (tween == nullptr || !tween->IsActive()) {
            lua_pushnil(L);
            return;
        }
        // Both type arguments name the base class, so a sequence returned by Tweening.Sequence
        // also reaches scripts as a Tween, with the methods bound for that class.
        PushObject(L, typeid(tween::Tween), typeid(tween::Tween), tween,
                   ObjectLifetime::Watch(tween->LifeToken()));
    }
    static std::string Name() { return ObjectConverter<tween::Tween>::Name(); }
};

namespace host {

namespace {

using script::LuaFunction;
using tween::Ease;

// Scripts hold colours as Color while the tweens work on vec4. The order is kept, r g b a to x y z
// w: an opaque orange (1, 0.5, 0, 1) comes out with the same four numbers.
glm::vec4 Vec(const script::Color& c) {
    return {c.r, c.g, c.b, c.a};
}

// Publishes the library's enumerations under names with a leading X. Each entry pairs the script's
// spelling with an enumerator, so the order of entries carries no meaning, but changing a string
// breaks the scripts that use it. Most of these values come back as plain integers, in the int
// parameters of XTween and GameTween, and are cast there to the same enumeration.
void BindEnumerations(script::Bindings& b) {
    // The spellings match the enumerators except for the last two, where scripts write
    // INTERNAL_Zero and INTERNAL_Custom for InternalZero and InternalCustom. Scripts pass these to
    // XTween.SetEase.
    b.Enum<tween::Ease>("XEase", {{"Unset", Ease::Unset},
                                  {"Linear", Ease::Linear},
                                  {"InSine", Ease::InSine},
                                  {"OutSine", Ease::OutSine},
                                  {"InOutSine", Ease::InOutSine},
                                  {"InQuad", Ease::InQuad},
                                  {"OutQuad", Ease::OutQuad},
                                  {"InOutQuad", Ease::InOutQuad},
                                  {"InCubic", Ease::InCubic},
                                  {"OutCubic", Ease::OutCubic},
                                  {"InOutCubic", Ease::InOutCubic},
                                  {"InQuart", Ease::InQuart},
                                  {"OutQuart", Ease::OutQuart},
                                  {"InOutQuart", Ease::InOutQuart},
                                  {"InQuint", Ease::InQuint},
                                  {"OutQuint", Ease::OutQuint},
                                  {"InOutQuint", Ease::InOutQuint},
                                  {"InExpo", Ease::InExpo},
                                  {"OutExpo", Ease::OutExpo},
                                  {"InOutExpo", Ease::InOutExpo},
                                  {"InCirc", Ease::InCirc},
                                  {"OutCirc", Ease::OutCirc},
                                  {"InOutCirc", Ease::InOutCirc},
                                  {"InElastic", Ease::InElastic},
                                  {"OutElastic", Ease::OutElastic},
                                  {"InOutElastic", Ease::InOutElastic},
                                  {"InBack", Ease::InBack},
                                  {"OutBack", Ease::OutBack},
                                  {"InOutBack", Ease::InOutBack},
                                  {"InBounce", Ease::InBounce},
                                  {"OutBounce", Ease::OutBounce},
                                  {"InOutBounce", Ease::InOutBounce},
                                  {"INTERNAL_Zero", Ease::InternalZero},
                                  {"INTERNAL_Custom", Ease::InternalCustom}});
    using tween::LoopType;
    // Meant for the second argument of XTween.SetLoops, next to the number of loops.
    b.Enum<LoopType>("XLoopType", {{"Restart", LoopType::Restart},
                                   {"Yoyo", LoopType::Yoyo},
                                   {"Incremental", LoopType::Incremental}});
    using tween::UpdateType;
    // Meant for the first argument of XTween.SetUpdate, which picks the update the tween advances
    // in.
    b.Enum<UpdateType>(
        "XUpdateType",
        {{"Normal", UpdateType::Normal}, {"Late", UpdateType::Late}, {"Fixed", UpdateType::Fixed}});
    using tween::RotateMode;
    // Taken by the mode argument of DORotate, DOLocalRotate and the two blendable rotations.
    b.Enum<RotateMode>("XRotateMode", {{"Fast", RotateMode::Fast},
                                       {"FastBeyond360", RotateMode::FastBeyond360},
                                       {"WorldAxisAdd", RotateMode::WorldAxisAdd},
                                       {"LocalAxisAdd", RotateMode::LocalAxisAdd}});
    using tween::AxisConstraint;
    // Taken by the axisConstraint argument of DOLookAt.
    b.Enum<AxisConstraint>("XAxisConstraint", {{"None", AxisConstraint::None},
                                               {"X", AxisConstraint::X},
                                               {"Y", AxisConstraint::Y},
                                               {"Z", AxisConstraint::Z},
                                               {"W", AxisConstraint::W}});
    using tween::ScrambleMode;
    // Taken by the scrambleMode argument of DOText; Custom goes together with that function's
    // scrambleChars.
    b.Enum<ScrambleMode>("XScrambleMode", {{"None", ScrambleMode::None},
                                           {"All", ScrambleMode::All},
                                           {"Uppercase", ScrambleMode::Uppercase},
                                           {"Lowercase", ScrambleMode::Lowercase},
                                           {"Numerals", ScrambleMode::Numerals},
                                           {"Custom", ScrambleMode::Custom}});
    using tween::PathType;
    // Goes with XPathMode below: DOPath and DOLocalPath take one value of each, the type before
    // the mode.
    b.Enum<PathType>("XPathType",
                     {{"Linear", PathType::Linear}, {"CatmullRom", PathType::CatmullRom}});
    using tween::PathMode;
    b.Enum<PathMode>("XPathMode", {{"Ignore", PathMode::Ignore},
                                   {"Full3D", PathMode::Full3D},
                                   {"TopDown2D", PathMode::TopDown2D},
                                   {"Sidescroller2D", PathMode::Sidescroller2D}});
}

// The tweening library's own: a tween made from script functions, for XTween.New.
void BindTweenLibrary(script::Bindings& b) {
    // No constructor is bound, so scripts obtain a Tween from the Tweening functions or from an
    // XTween's tween property. The class is kept small; the full set of settings and controls
    // comes with wrapping the tween in XTween.New. Kill without an argument stops the tween where
    // it is, while the Kill of XTween completes it first.
    b.Class<tween::Tween>("Tween")
        .Method("IsActive", [](tween::Tween& t) { return t.IsActive(); })
        .Method("IsPlaying", [](tween::Tween& t) { return t.IsPlaying(); })
        .Method(
            "Kill",
            [](tween::Tween& t, std::optional<bool> complete) { t.Kill(complete.value_or(false)); },
            {"complete"})
        .Method("Duration",
                [](tween::Tween& t, std::optional<bool> includeLoops) {
                    // Loops are counted unless the script says otherwise. The Duration of XTween
                    // has no such default and takes a plain bool.
                    return t.Duration(includeLoops.value_or(true));
                },
                {"includeLoops"});

    // The overloads of To share one name and one list of parameter names, and are told apart by
    // the type of endValue: a number, a vec2, a vec3 or a Color. That type also decides what the
    // getter must return and what the setter receives. Each lambda states tween::Tween* as its
    // result so that the converter at the top of the file, with its life token, handles the
    // returned value.
    b.StaticClass("Tweening")
        .StaticMethod("To",
                      [](LuaFunction getter, LuaFunction setter, float endValue,
                         float duration) -> tween::Tween* {
                          // Unlike GameTween.To, which is given a start value, this reads the
                          // start through the script's getter. The result is a bare tween and not
                          // an XTween.
                          return tween::TweenManager::Default().To(
                              ScriptGetter<float>(std::move(getter)),
                              ScriptSetter<float>(std::move(setter)), endValue, duration);
                      },
                      {"getter", "setter", "endValue", "duration"})
        .StaticMethod("To",
                      [](LuaFunction getter, LuaFunction setter, glm::vec2 endValue,
                         float duration) -> tween::Tween* {
                          // Both adapters must use the type of endValue; a getter for another type
                          // would not fit the tween being made.
                          return tween::TweenManager::Default().To(
                              ScriptGetter<glm::vec2>(std::move(getter)),
                              ScriptSetter<glm::vec2>(std::move(setter)), endValue, duration);
                      },
                      {"getter", "setter", "endValue", "duration"})
        .StaticMethod("To",
                      [](LuaFunction getter, LuaFunction setter, glm::vec3 endValue,
                         float duration) -> tween::Tween* {
                          // The vec3 form, for positions, scales and the like that a script keeps
                          // itself.
                          return tween::TweenManager::Default().To(
                              ScriptGetter<glm::vec3>(std::move(getter)),
                              ScriptSetter<glm::vec3>(std::move(setter)), endValue, duration);
                      },
                      {"getter", "setter", "endValue", "duration"})
        .StaticMethod("To",
                      [](LuaFunction getter, LuaFunction setter, script::Color endValue,
                         float duration) -> tween::Tween* {
                          // The tween runs on vec4, so the end colour goes through Vec first and
                          // the adapters are typed vec4 as well, not Color.
                          return tween::TweenManager::Default().To(
                              ScriptGetter<glm::vec4>(std::move(getter)),
                              ScriptSetter<glm::vec4>(std::move(setter)), Vec(endValue), duration);
                      },
                      {"getter", "setter", "endValue", "duration"})
        .StaticMethod(
            "Sequence",
            []() -> tween::Tween* { return tween::TweenManager::Default().NewSequence(); })
        .StaticMethod("KillAll",
                      [](std::optional<bool> complete) {
                          // Reaches further than this class: GameTween uses the same default
                          // manager, so its tweens are killed too, whoever started them. Without
                          // an argument they stop where they are.
                          return tween::TweenManager::Default().KillAll(complete.value_or(false));
                      },
                      {"complete"})
        .StaticMethod("ActiveCount", [] { return tween::TweenManager::Default().ActiveCount(); });
}

// A method of XTween that returns the handle itself, for chains.
template <class F>
auto Chain(F f) {
    using Params = typename script::detail::Signature<F>::Params;
    // The outer lambda exists only to name f's parameters after self. It is called on the spot
    // with a null tuple pointer whose type carries them and which is never read. For f(XTween&,
    // int, int), DropFirst leaves a tuple of (int, int), so A is int, int and the lambda returned
    // takes (XTween&, int, int).
    return [f]<class... A>(std::tuple<A...>*) {
        // This is the lambda that gets bound. Its parameter types are fixed by now, so it has one
        // definite signature although Chain itself is a template. It holds its own copy of f, as
        // Chain's parameter is gone by the time a script calls.
        return [f](XTween& self, A... args) {
            // A parameter taken by value, such as a LuaFunction, is moved on into f; one taken by
            // reference, such as a const LuaValue&, stays a reference and is not copied.
            f(self, std::forward<A>(args)...);
            // Gives the script another share in the same handle, not a new handle. It requires
            // that a shared_ptr already owns self, which the constructors below provide through
            // make_shared; on an XTween without such an owner this call would throw.
            return self.shared_from_this();
        };
    }(static_cast<typename script::detail::DropFirst<Params>::type*>(nullptr));
}

// Chain for the members of XSequence. It differs in the type of self and of the result: the handle
// comes back as an XSequence, so Append, Join and the others can follow one another in a chain.
template <class F>
auto ChainSequence(F f) {
    using Params = typename script::detail::Signature<F>::Params;
    return [f]<class... A>(std::tuple<A...>*) {
        return [f](XSequence& self, A... args) {
            f(self, std::forward<A>(args)...);
            // shared_from_this yields a pointer to the base XTween. The static cast back needs no
            // check at run time, because self is already known to be an XSequence.
            return std::static_pointer_cast<XSequence>(self.shared_from_this());
        };
    }(static_cast<typename script::detail::DropFirst<Params>::type*>(nullptr));
}

// Binds the two handle classes. The members of XTween fall into three groups: settings and
// callbacks go through Chain and return the handle, controls return nothing and so end a chain,
// and queries return a value. Controls and queries ask Live() for the tween on each call, because
// it may have been killed since the last one. XSequence adds its building methods on top of XTween
// as its base.
void BindHandles(script::Bindings& b) {
    using Event = XTween::Event;
    // Builds the chained setter for one event, so that the callback methods below differ only in
    // the enumerator they name. The event is captured by value, since the lambda outlives this
    // function. OnWaypointChange is written out separately because it has its own method on
    // XTween.
    auto on = [](Event event) {
        return Chain([event](XTween& self, LuaFunction fn) { self.On(event, std::move(fn)); });
    };
    b.Class<XTween>("XTween")
        .Constructor([] { return std::make_shared<XTween>(); })
        .Constructor(
            [](tween::Tween* wrapped) {
                // Passing nil explicitly is an error, while calling New without arguments gives an
                // empty handle, whose tween a script can assign later through the tween property.
                if (wrapped == nullptr) {
                    throw script::ScriptError("Value cannot be null. (Parameter 'Tween is null')");
                }
                // make_shared is required here and not just convenient: the chained methods call
                // shared_from_this on this object.
                return std::make_shared<XTween>(wrapped);
            },
            {"tween"})
        .Property(
            "tween", [](XTween& self) { return self.Live(); },
            [](XTween& self, tween::Tween* wrapped) { self.tween = tween::TweenRef(wrapped); })
        .Property(
            "fullPosition", [](XTween& self) { return self.FullPosition(); },
            [](XTween& self, float position) { self.SetFullPosition(position); })
        // Settings.
        .Method("SetAS", Chain([](XTween& self, XTween* other) { self.SetAS(other); }), {"asTween"})
        .Method("SetAutoKill", Chain([](XTween& self, bool v) { self.SetAutoKill(v); }),
                {"autoKillOnCompletion"})
        .Method("SetEase", Chain([](XTween& self, int ease) { self.SetEase(ease); }), {"easeType"})
        .Method("SetId", Chain([](XTween& self, const script::LuaValue& id) { self.SetId(id); }),
                {"id"})
        .Method("SetLoops",
                Chain([](XTween& self, int loops, int type) { self.SetLoops(loops, type); }),
                {"loops", "loopType"})
        .Method("SetRecyclable", Chain([](XTween& self, bool v) { self.SetRecyclable(v); }),
                {"recyclable"})
        .Method("SetRelative", Chain([](XTween& self, bool v) { self.SetRelative(v); }),
                {"isRelative"})
        .Method("SetUpdate", Chain([](XTween& self, int type, bool independent) {
                    // Both arguments are required. The type arrives as an integer from
                    // XUpdateType, and XTween does the cast.
                    self.SetUpdate(type, independent);
                }),
                {"updateType", "isIndependentUpdate"})
        .Method("SetDelay", Chain([](XTween& self, float delay) { self.SetDelay(delay); }),
                {"_delay"})
        .Method("SetSpeedBased", Chain([](XTween& self, bool v) { self.SetSpeedBased(v); }),
                {"isSpeedBased"})
        .Method("From", Chain([](XTween& self, bool relative) { self.From(relative); }),
                {"isRelative"})
        .Method("ChangeEndValue",
                Chain([](XTween& self, const script::LuaValue& value, float duration,
                         bool snapStartValue) {
                    // The new end value stays a raw script value, because its proper type depends
                    // on what the wrapped tween animates; number, vector and colour tweens all
                    // come through this one method.
                    self.ChangeEndValue(value, duration, snapStartValue);
                }),
                {"newEndValue", "newDuration", "snapStartValue"})
        // Callbacks.
        .Method("OnStart", on(Event::Start), {"action"})
        .Method("OnPlay", on(Event::Play), {"action"})
        .Method("OnPause", on(Event::Pause), {"action"})
        .Method("OnRewind", on(Event::Rewind), {"action"})
        .Method("OnUpdate", on(Event::Update), {"action"})
        .Method("OnStepComplete", on(Event::StepComplete), {"action"})
        .Method("OnComplete", on(Event::Complete), {"action"})
        .Method("OnKill", on(Event::Kill), {"action"})
        .Method("OnWaypointChange",
                Chain([](XTween& self, LuaFunction fn) { self.OnWaypointChange(std::move(fn)); }),
                {"action"})
        // Controls: nothing on an empty or killed handle.
        .Method("Complete",
                [](XTween& self) {
                    // The pattern of all the controls: fetch the live tween, act on it at once,
                    // keep no pointer. A script can therefore hold on to a handle after its tween
                    // is gone and still call these methods without an error.
                    if (auto* t = self.Live()) {
                        t->Complete();
                    }
                })
        .Method("Flip",
                [](XTween& self) {
                    // Returns nothing, so unlike the settings above it cannot be followed by
                    // another call in a chain.
                    if (auto* t = self.Live()) {
                        t->Flip();
                    }
                })
        .Method("Goto",
                [](XTween& self, float to, bool andPlay) {
                    // andPlay has no default: the script must say whether the tween goes on from
                    // the new position or rests there.
                    if (auto* t = self.Live()) {
                        t->Goto(to, andPlay);
                    }
                },
                {"to", "andPlay"})
        .Method("Kill",
                [](XTween& self, std::optional<bool> complete) {
                    // The argument is optional, yet the default is the reverse of the other kills
                    // bound in this file.
                    if (auto* t = self.Live()) {
                        // Left out, complete means true: the tween is brought to its end before it
                        // is killed. Tween.Kill, GameTween.Kill and Tweening.KillAll all take
                        // false in that case, so replacing one call by another changes where the
                        // animated value is left.
                        t->Kill(complete.value_or(true));
                    }
                },
                {"complete"})
        .Method("Pause",
                [](XTween& self) {
                    if (auto* t = self.Live()) {
                        t->Pause();
                    }
                })
        .Method("Play",
                [](XTween& self) {
                    // Has no effect once the tween has been killed; a handle cannot bring its
                    // tween back, and a script has to make a new one.
                    if (auto* t = self.Live()) {
                        t->Play();
                    }
                })
        .Method("PlayBackwards",
                [](XTween& self) {
                    if (auto* t = self.Live()) {
                        t->PlayBackwards();
                    }
                })
        .Method("PlayForward",
                [](XTween& self) {
                    if (auto* t = self.Live()) {
                        t->PlayForward();
                    }
                })
        .Method("Restart",
                [](XTween& self, bool includeDelay) {
                    // Only a tween that is still live can be restarted. One that was killed on
                    // completion is gone, so a script that wants to replay it must first turn that
                    // off with SetAutoKill(false).
                    if (auto* t = self.Live()) {
                        t->Restart(includeDelay);
                    }
                },
                {"includeDelay"})
        .Method("Rewind",
                [](XTween& self, bool includeDelay) {
                    // includeDelay is a required argument here as in Restart, and both hand it on
                    // unchanged.
                    if (auto* t = self.Live()) {
                        t->Rewind(includeDelay);
                    }
                },
                {"includeDelay"})
        .Method("SmoothRewind",
                [](XTween& self) {
                    if (auto* t = self.Live()) {
                        t->SmoothRewind();
                    }
                })
        .Method("TogglePause",
                [](XTween& self) {
                    if (auto* t = self.Live()) {
                        t->TogglePause();
                    }
                })
        .Method("ForceInit",
                [](XTween& self) {
                    // Goes straight to the tween like the other controls, so it too is skipped for
                    // a dead handle.
                    if (auto* t = self.Live()) {
                        t->ForceInit();
                    }
                })
        .Method("GotoWaypoint",
                [](XTween& self, int index, bool andPlay) {
                    // The index is that of a waypoint on a path, so this belongs with tweens made
                    // by DOPath or DOLocalPath. It is passed on as the script gave it.
                    if (auto* t = self.Live()) {
                        t->GotoWaypoint(index, andPlay);
                    }
                },
                {"waypointIndex", "andPlay"})
        // Queries: a killed tween reads as inactive, at rest, at zero.
        .Method("CompletedLoops",
                [](XTween& self) {
                    // The pattern of the numeric queries: the tween's own figure while it lives,
                    // otherwise zero. A zero alone does not tell a fresh tween from a killed one;
                    // IsActive does.
                    auto* t = self.Live();
                    return t ? t->CompletedLoops() : 0;
                })
        .Method("Delay",
                [](XTween& self) {
                    auto* t = self.Live();
                    return t ? t->Delay() : 0.0f;
                })
        .Method("Duration",
                [](XTween& self, bool includeLoops) {
                    // The script has to pass includeLoops, since it is a plain bool here and an
                    // optional one in Tween.Duration.
                    auto* t = self.Live();
                    return t ? t->Duration(includeLoops) : 0.0f;
                },
                {"includeLoops"})
        .Method("Elapsed",
                [](XTween& self, bool includeLoops) {
                    // Takes the same required flag as Duration; to relate the two figures, a
                    // script should pass the same value to both.
                    auto* t = self.Live();
                    return t ? t->Elapsed(includeLoops) : 0.0f;
                },
                {"includeLoops"})
        .Method("ElapsedDirectionalPercentage",
                [](XTween& self) {
                    // A killed tween gives 0 and not 1, even if it had run to its end before it
                    // was killed.
                    auto* t = self.Live();
                    return t ? t->ElapsedDirectionalPercentage() : 0.0f;
                })
        .Method("ElapsedPercentage",
                [](XTween& self, std::optional<bool> includeLoops) {
                    // The flag is optional and counts the loops when left out, unlike in Elapsed
                    // and Duration just above.
                    auto* t = self.Live();
                    return t ? t->ElapsedPercentage(includeLoops.value_or(true)) : 0.0f;
                },
                {"includeLoops"})
        .Method("IsActive", [](XTween& self) { return self.IsActive(); })
        .Method("IsBackwards",
                [](XTween& self) {
                    // The null test comes first and stops the evaluation, so a dead handle answers
                    // false without a dereference. The boolean queries below work the same way.
                    auto* t = self.Live();
                    return t != nullptr && t->IsBackwards();
                })
        .Method("IsComplete",
                [](XTween& self) {
                    auto* t = self.Live();
                    // False for a tween that completed and was then killed, because nothing is
                    // left to ask. To learn of the end of such a tween, a script should register
                    // OnComplete.
                    return t != nullptr && t->IsComplete();
                })
        .Method("IsInitialized",
                [](XTween& self) {
                    auto* t = self.Live();
                    // False both before the tween has been initialised and after it has been
                    // killed.
                    return t != nullptr && t->IsInitialized();
                })
        .Method("IsPlaying",
                [](XTween& self) {
                    auto* t = self.Live();
                    return t != nullptr && t->IsPlaying();
                })
        .Method("Loops", [](XTween& self) {
            auto* t = self.Live();
            // A killed tween reports 0 loops, whatever SetLoops had been given.
            return t ? t->Loops() : 0;
        });

    // The settings, callbacks, controls and queries come from XTween through Base. What is bound
    // here are the methods that place items, callbacks and pauses on the sequence's timeline. They
    // go through ChainSequence, so a whole timeline can be written as one chain, and the items are
    // XTween handles, which an XSequence is as well.
    b.Class<XSequence>("XSequence")
        .Base<XTween>()
        .Constructor([] { return std::make_shared<XSequence>(); })
        .Method("Append", ChainSequence([](XSequence& self, XTween* item) { self.Append(item); }),
                {"t"})
        .Method("AppendCallback", ChainSequence([](XSequence& self, LuaFunction fn) {
                    // The Lua function arrives by value and is moved on, so the sequence takes
                    // over this reference and no second one is made.
                    self.AppendCallback(std::move(fn));
                }),
                {"callback"})
        .Method("AppendInterval",
                ChainSequence([](XSequence& self, float s) { self.AppendInterval(s); }),
                {"interval"})
        .Method("Insert", ChainSequence([](XSequence& self, float at, XTween* item) {
                    // The position comes before the item, the reverse of what the Append and Join
                    // calls might suggest.
                    self.Insert(at, item);
                }),
                {"atPosition", "t"})
        .Method("InsertCallback", ChainSequence([](XSequence& self, float at, LuaFunction fn) {
                    // Like Insert, takes the time first and then what is to happen at that time.
                    self.InsertCallback(at, std::move(fn));
                }),
                {"atPosition", "callback"})
        .Method("Join", ChainSequence([](XSequence& self, XTween* item) { self.Join(item); }),
                {"t"})
        .Method("Prepend", ChainSequence([](XSequence& self, XTween* item) { self.Prepend(item); }),
                {"t"})
        .Method("PrependCallback", ChainSequence([](XSequence& self, LuaFunction fn) {
                    // The front counterpart of AppendCallback, with the same hand-over of the
                    // function.
                    self.PrependCallback(std::move(fn));
                }),
                {"callback"})
        .Method("PrependInterval",
                ChainSequence([](XSequence& self, float s) { self.PrependInterval(s); }),
                {"interval"});
}

// Publishes GameTween. A member whose C++ signature already suits scripts is bound by its address;
// a lambda stands in where the script name implies an argument (the axis, the local flag), where
// an argument may be left out, or where a type must be converted. The parameter names listed with
// each entry have to follow the order of the script's arguments, not that of the C++ member.
void BindFacade(script::Bindings& b) {
    using G = GameTween;
    using engine::Object;
    using Color = script::Color;
    b.StaticClass("GameTween")
        .StaticMethod("Sequence", &G::Sequence)
        .StaticMethod("Kill",
                      [](const script::LuaValue& targetOrId, std::optional<bool> complete) {
                          // A function pointer does not carry C++ default arguments, so the
                          // default false of the header is repeated here through an optional. The
                          // two must be kept the same.
                          return G::Kill(targetOrId, complete.value_or(false));
                      },
                      {"targetOrId", "complete"})
        .StaticMethod("DOComplete",
                      [](Object* comp, std::optional<bool> withCallbacks) {
                          // Optional for the same reason as in Kill: unless the script asks for
                          // them, callbacks are not requested.
                          return G::DOComplete(comp, withCallbacks.value_or(false));
                      },
                      {"comp", "withCallbacks"})
        // Script-driven.
        .StaticMethod("To", &G::To, {"callback", "startValue", "endValue", "duration"})
        .StaticMethod("Punch", &G::Punch,
                      {"getter", "setter", "direction", "duration", "vibrato", "elasticity"})
        .StaticMethod(
            "Shake", &G::Shake,
            {"getter", "setter", "duration", "strength", "vibrato", "randomness", "ignoreZAxis"})
        .StaticMethod("ToAlpha", &G::ToAlpha, {"getter", "setter", "to", "duration"})
        .StaticMethod("ToArray", &G::ToArray, {"getter", "setter", "to", "duration"})
        // Transforms.
        .StaticMethod("DOMove", &G::DOMove, {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOLocalMove", &G::DOLocalMove, {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOMoveX",
                      [](Object* o, float to, float d, bool s) {
                          // The X, Y and Z names differ only in the axis index 0, 1 or 2; false
                          // selects world space. Swapping two of these constants would still
                          // compile and would move objects along the wrong axis.
                          return G::DOMoveAxis(o, 0, false, to, d, s);
                      },
                      {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOMoveY",
                      [](Object* o, float to, float d, bool s) {
                          return G::DOMoveAxis(o, 1, false, to, d, s);
                      },
                      {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOMoveZ",
                      [](Object* o, float to, float d, bool s) {
                          return G::DOMoveAxis(o, 2, false, to, d, s);
                      },
                      {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOLocalMoveX",
                      [](Object* o, float to, float d, bool s) {
                          // The local counterparts repeat the indices with the flag set to true,
                          // so DOLocalMoveX is axis 0 relative to the parent.
                          return G::DOMoveAxis(o, 0, true, to, d, s);
                      },
                      {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOLocalMoveY",
                      [](Object* o, float to, float d, bool s) {
                          return G::DOMoveAxis(o, 1, true, to, d, s);
                      },
                      {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOLocalMoveZ",
                      [](Object* o, float to, float d, bool s) {
                          return G::DOMoveAxis(o, 2, true, to, d, s);
                      },
                      {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOJump",
                      [](Object* o, glm::vec3 end, float power, int jumps, float d, bool s) {
                          // Besides choosing the space, the flag decides which name DOJump puts in
                          // its error message, so it has to match the name bound here.
                          return G::DOJump(o, false, end, power, jumps, d, s);
                      },
                      {"obj", "endValue", "jumpPower", "numJumps", "duration", "snapping"})
        .StaticMethod("DOLocalJump",
                      [](Object* o, glm::vec3 end, float power, int jumps, float d, bool s) {
                          // The same call with local set, so the end value is read in the parent's
                          // space.
                          return G::DOJump(o, true, end, power, jumps, d, s);
                      },
                      {"obj", "endValue", "jumpPower", "numJumps", "duration", "snapping"})
        .StaticMethod("DORotate",
                      [](Object* o, glm::vec3 to, float d, int mode) {
                          // DORotate and DOLocalRotate share one member; the script passes four
                          // arguments and the space is filled in here.
                          return G::DORotate(o, false, to, d, mode);
                      },
                      {"obj", "to", "duration", "mode"})
        .StaticMethod("DOLocalRotate",
                      [](Object* o, glm::vec3 to, float d, int mode) {
                          return G::DORotate(o, true, to, d, mode);
                      },
                      {"obj", "to", "duration", "mode"})
        .StaticMethod("DOLookAt", &G::DOLookAt,
                      {"obj", "towards", "duration", "axisConstraint", "up"})
        .StaticMethod("DOScaleV", &G::DOScaleV, {"obj", "to", "duration"})
        .StaticMethod("DOScale", &G::DOScale, {"obj", "to", "duration"})
        .StaticMethod("DOScaleX",
                      [](Object* o, float to, float d) { return G::DOScaleAxis(o, 0, to, d); },
                      {"obj", "to", "duration"})
        .StaticMethod("DOScaleY",
                      [](Object* o, float to, float d) { return G::DOScaleAxis(o, 1, to, d); },
                      {"obj", "to", "duration"})
        .StaticMethod("DOScaleZ",
                      [](Object* o, float to, float d) { return G::DOScaleAxis(o, 2, to, d); },
                      {"obj", "to", "duration"})
        .StaticMethod(
            "DOPath",
            [](Object* o, const std::vector<glm::vec3>& points, float d, int type, int mode,
               int resolution, Color /*gizmoColor*/) {
                // The colour is taken and dropped. It stays in the signature so that scripts can
                // go on passing seven arguments; the member itself has no use for it.
                return G::DOPath(o, false, points, d, type, mode, resolution);
            },
            {"obj", "waypoints", "duration", "pathType", "pathMode", "resolution", "gizmoColor"})
        .StaticMethod(
            "DOLocalPath",
            [](Object* o, const std::vector<glm::vec3>& points, float d, int type, int mode,
               int resolution, Color /*gizmoColor*/) {
                // As in DOPath, the colour goes unused; with true the waypoints are positions
                // relative to the parent.
                return G::DOPath(o, true, points, d, type, mode, resolution);
            },
            {"obj", "waypoints", "duration", "pathType", "pathMode", "resolution", "gizmoColor"})
        .StaticMethod("DOPunchPosition", &G::DOPunchPosition,
                      {"obj", "punch", "duration", "vibrato", "elasticity", "snapping"})
        .StaticMethod("DOPunchRotation", &G::DOPunchRotation,
                      {"obj", "punch", "duration", "vibrato", "elasticity"})
        .StaticMethod("DOPunchScale", &G::DOPunchScale,
                      {"obj", "punch", "duration", "vibrato", "elasticity"})
        .StaticMethod("DOShakePosition", &G::DOShakePosition,
                      {"obj", "duration", "strength", "vibrato", "randomness"})
        // A number strength shakes every axis alike.
        .StaticMethod("DOShakeRotation", &G::DOShakeRotation,
                      {"obj", "duration", "strength", "vibrato", "randomness"})
        .StaticMethod("DOShakeRotation",
                      [](Object* o, float d, float strength, int v, float r) {
                          // Second overload of the name, chosen when strength is a number and not
                          // a vector: 3 becomes (3, 3, 3). DOShakePosition has no such overload
                          // and takes only the vector.
                          return G::DOShakeRotation(o, d, glm::vec3(strength), v, r);
                      },
                      {"obj", "duration", "strength", "vibrato", "randomness"})
        .StaticMethod("DOShakeScale", &G::DOShakeScale,
                      {"obj", "duration", "strength", "vibrato", "randomness"})
        .StaticMethod("DOShakeScale",
                      [](Object* o, float d, float strength, int v, float r) {
                          // The same widening as for the rotation, here shaking the three scale
                          // axes equally.
                          return G::DOShakeScale(o, d, glm::vec3(strength), v, r);
                      },
                      {"obj", "duration", "strength", "vibrato", "randomness"})
        .StaticMethod("DOBlendableMoveBy",
                      [](Object* o, glm::vec3 by, float d, bool s) {
                          // World and local forms have separate script names, DOBlendableMoveBy
                          // and DOBlendableLocalMoveBy, which lead to one member.
                          return G::DOBlendableMoveBy(o, false, by, d, s);
                      },
                      {"obj", "by", "duration", "snapping"})
        .StaticMethod("DOBlendableLocalMoveBy",
                      [](Object* o, glm::vec3 by, float d, bool s) {
                          return G::DOBlendableMoveBy(o, true, by, d, s);
                      },
                      {"obj", "by", "duration", "snapping"})
        .StaticMethod("DOBlendableRotateBy",
                      [](Object* o, glm::vec3 by, float d, int mode) {
                          // The flag sits between the object and the offset in the C++ member, so
                          // the script's arguments cannot be bound directly by address.
                          return G::DOBlendableRotateBy(o, false, by, d, mode);
                      },
                      {"obj", "by", "duration", "mode"})
        .StaticMethod("DOBlendableLocalRotateBy",
                      [](Object* o, glm::vec3 by, float d, int mode) {
                          return G::DOBlendableRotateBy(o, true, by, d, mode);
                      },
                      {"obj", "by", "duration", "mode"})
        .StaticMethod("DOBlendableScaleBy", &G::DOBlendableScaleBy, {"obj", "by", "duration"})
        // Other kinds.
        .StaticMethod("DOFieldOfView", &G::DOFieldOfView, {"obj", "to", "duration"})
        .StaticMethod("DOColor",
                      [](Object* o, Color to, float d) { return G::DOColor(o, Vec(to), d); },
                      {"obj", "to", "duration"})
        .StaticMethod("DOFade", &G::DOFade, {"obj", "to", "duration"})
        .StaticMethod("DOText", &G::DOText,
                      {"obj", "to", "duration", "richTextEnabled", "scrambleMode", "scrambleChars"})
        .StaticMethod(
            "DOBlendableColor",
            [](Object* o, Color to, float d) { return G::DOBlendableColor(o, Vec(to), d); },
            {"obj", "to", "duration"})
        .StaticMethod("DOFillAmount", &G::DOFillAmount, {"obj", "to", "duration"})
        .StaticMethod("DOValue", &G::DOValue, {"obj", "endValue", "duration", "snapping"})
        // Rect transforms.
        .StaticMethod("DOAnchorPos", &G::DOAnchorPos, {"obj", "to", "duration", "snapping"})
        .StaticMethod(
            "DOAnchorPosX",
            [](Object* o, float to, float d, bool s) { return G::DOAnchorPosAxis(o, 0, to, d, s); },
            {"obj", "to", "duration", "snapping"})
        .StaticMethod(
            "DOAnchorPosY",
            [](Object* o, float to, float d, bool s) { return G::DOAnchorPosAxis(o, 1, to, d, s); },
            {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOAnchorPos3D", &G::DOAnchorPos3D, {"obj", "to", "duration", "snapping"})
        .StaticMethod("DOJumpAnchorPos", &G::DOJumpAnchorPos,
                      {"obj", "endValue", "jumpPower", "numJumps", "duration", "snapping"})
        .StaticMethod("DOPunchAnchorPos", &G::DOPunchAnchorPos,
                      {"obj", "punch", "duration", "vibrato", "elasticity", "snapping"})
        .StaticMethod("DOShakeAnchorPos", &G::DOShakeAnchorPos,
                      {"obj", "duration", "strength", "vibrato", "randomness", "snapping"})
        .StaticMethod("DOShakeAnchorPos",
                      [](Object* o, float d, float strength, int v, float r, bool s) {
                          // The number fills all three parts, but only x and y have an effect on
                          // an anchored position, so a strength of 10 shakes the plane by (10,
                          // 10).
                          return G::DOShakeAnchorPos(o, d, glm::vec3(strength), v, r, s);
                      },
                      {"obj", "duration", "strength", "vibrato", "randomness", "snapping"})
        .StaticMethod("DOSizeDelta", &G::DOSizeDelta, {"obj", "to", "duration", "snapping"});
}

} // namespace

// The steps go from the basic to the dependent: handles take and return the library's Tween, and
// the facade returns handles and takes the enumerations' values. Anything new that scripts need
// from host/motion should be reachable from one of these four calls, as this is the only function
// here visible outside the file.
void BindMotion(script::Bindings& bindings) {
    BindEnumerations(bindings);
    BindTweenLibrary(bindings);
    BindHandles(bindings);
    BindFacade(bindings);
}

} // namespace host
