#pragma once
// The scripts' handles of tweens. An XTween wraps one tween of the tweening library (`tween`),
// an XSequence a sequence. Settings return the handle itself, so that scripts chain them;
// controls and queries forward to the tween. The handle does not keep its tween alive: once the
// tween is killed, controls do nothing and queries report it inactive.
//
// Callbacks hold their script function in the tween (the capture of the tween's callback is the
// record): it is called while the function is held, and released with the tween. A later call
// of the same member replaces the callback; nil installs one that calls nothing.

#include <memory>
#include <string>
#include <vector>

#include "script/lua_ref.h"
#include "tween/tween.h"

namespace tween {
class Sequence;
}

namespace host {

class XTween : public std::enable_shared_from_this<XTween> {
public:
    XTween() = default;
    explicit XTween(tween::Tween* wrapped) : tween(wrapped) {}
    virtual ~XTween() = default;

    // The wrapped tween; null (never set) for an empty handle.
    tween::TweenRef tween;

    // The live tween, or nullptr when the handle is empty or its tween was killed.
    tween::Tween* Live() const { return tween.Get(); }
    bool IsEmpty() const { return tween.IsNull(); }
    // Script errors for the members that refuse an empty handle.
    void RequireTween(const char* member) const;

    // ----- settings -----
    void SetAS(const XTween* other);
    void SetAutoKill(bool autoKill);
    void SetEase(int ease);
    void SetId(const script::LuaValue& id);
    void SetLoops(int loops, int loopType);
    void SetRecyclable(bool recyclable);
    void SetRelative(bool relative);
    void SetUpdate(int updateType, bool independentUpdate);
    void SetDelay(float delay);
    void SetSpeedBased(bool speedBased);
    void From(bool isRelative);
    void ChangeEndValue(const script::LuaValue& value, float newDuration, bool snapStartValue);

    // ----- callbacks -----
    enum class Event { Start, Play, Pause, Rewind, Update, StepComplete, Complete, Kill };
    void On(Event event, script::LuaFunction function);
    void OnWaypointChange(script::LuaFunction function);

    // ----- queries -----
    float FullPosition() const;
    void SetFullPosition(float position);
    bool IsActive() const;
};

class XSequence : public XTween {
public:
    // A handle of a new, empty sequence of the default manager.
    XSequence();

    void Append(const XTween* item);
    void AppendCallback(script::LuaFunction function);
    void AppendInterval(float interval);
    void Insert(float atPosition, const XTween* item);
    void InsertCallback(float atPosition, script::LuaFunction function);
    void Join(const XTween* item);
    void Prepend(const XTween* item);
    void PrependCallback(script::LuaFunction function);
    void PrependInterval(float interval);

private:
    tween::Sequence* Sequence() const;
};

// The tween id for a script value: numbers, strings and booleans by value, engine objects by
// object, tables, functions and handles by identity (kept alive while a tween holds them).
// Other values give no id.
tween::TweenId IdOf(const script::LuaValue& value);

// A script function as a tween callback: calls it while it is held.
tween::Callback ScriptCallback(script::LuaFunction function);

} // namespace host
