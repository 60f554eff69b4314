/*
 * Carries the calls scripts make on a tween handle over to the tween behind it, and turns script
 * values into what the tween library takes: animated values, ids and callbacks. Settings,
 * callbacks and sequence edits look the tween up through Live() at each call and do nothing when
 * it gives null. ChangeEndValue, IsActive and the full position members first refuse an empty
 * handle with a script error. XSequence adds one step, Sequence(), which narrows the live tween to
 * a sequence before anything is added to it.
 */
#include "host/motion/x_tween.h"

#include <fmt/format.h>

#include "engine/log.h"
#include "tween/sequence.h"
#include "tween/tween_manager.h"

namespace host {

namespace {

// The identity of a table or function: its address in the state, for as long as it is held.
uint64_t IdentityOf(const script::LuaRef& ref) {
    // An empty reference has no state to push into, so it gives 0, and all empty references share
    // that identity.
    lua_State* L = ref.State();
    if (L == nullptr) {
        return 0;
    }
    // The push and the pop balance, so the stack is left as it was found.
    ref.Push(L);
    auto key = reinterpret_cast<uintptr_t>(lua_topointer(L, -1));
    lua_pop(L, 1);
    return key;
}

// Names the kind for the error text of ChangeEndValue. The switch has no default, so a compiler
// can warn when a kind is added without a name here.
const char* KindOf(const script::LuaValue& value) {
    switch (value.GetKind()) {
    case script::LuaValue::Kind::Nil:
        return "nil";
    case script::LuaValue::Kind::Boolean:
        return "boolean";
    case script::LuaValue::Kind::Number:
        return "number";
    case script::LuaValue::Kind::String:
        return "string";
    case script::LuaValue::Kind::Table:
        return "table";
    case script::LuaValue::Kind::Function:
        return "function";
    case script::LuaValue::Kind::Other:
        break;
    }
    return "userdata";
}

// A script value as a tween value; nullopt for values no tween animates.
std::optional<tween::AnyValue> TweenValueOf(const script::LuaValue& value) {
    switch (value.GetKind()) {
    case script::LuaValue::Kind::Number:
        // Scripts have doubles; number tweens animate floats, and take the value as one.
        return tween::AnyValue(static_cast<float>(value.AsNumber()));
    case script::LuaValue::Kind::String:
        return tween::AnyValue(value.AsString());
    case script::LuaValue::Kind::Table:
        // The first conversion that accepts the table wins, so the order of these tests is part of
        // the behaviour: vec3 before vec2, colour before vec4, quaternion last. Moving one can
        // change what a script's table turns into.
        if (auto v = value.To<glm::vec3>()) {
            return tween::AnyValue(*v);
        }
        if (auto v = value.To<glm::vec2>()) {
            return tween::AnyValue(*v);
        }
        // A colour becomes a vec4 in r, g, b, a order, so colours and four-component vectors reach
        // the tween as the same type.
        if (auto v = value.To<script::Color>()) {
            return tween::AnyValue(glm::vec4(v->r, v->g, v->b, v->a));
        }
        if (auto v = value.To<glm::vec4>()) {
            return tween::AnyValue(*v);
        }
        if (auto v = value.To<glm::quat>()) {
            return tween::AnyValue(*v);
        }
        return std::nullopt;
    // Nil, booleans, functions and userdata end here; ChangeEndValue logs them and leaves the
    // tween alone.
    default:
        return std::nullopt;
    }
}

} // namespace

tween::TweenId IdOf(const script::LuaValue& value) {
    using Kind = script::LuaValue::Kind;
    switch (value.GetKind()) {
    case Kind::Nil:
        return {};
    case Kind::Boolean:
        return tween::TweenId::Boolean(value.AsBoolean());
    case Kind::Number:
        return tween::TweenId(value.AsNumber());
    case Kind::String:
        return tween::TweenId(value.AsString());
    case Kind::Table:
        // The address alone is not enough: Lua may give a collected table's address to a new one.
        // Storing the value beside the key keeps the table from being collected while the id
        // exists. Functions are treated alike.
        return tween::TweenId::OpaqueKey(IdentityOf(value.AsTable()),
                                         std::make_shared<script::LuaValue>(value));
    case Kind::Function:
        return tween::TweenId::OpaqueKey(IdentityOf(value.AsFunction()),
                                         std::make_shared<script::LuaValue>(value));
    case Kind::Other:
        // The optional tells whether the conversion worked, and the pointer inside may still be
        // null, so both are checked before it is followed.
        if (auto object = value.To<engine::Object*>(); object && *object != nullptr) {
            return tween::TweenId::Object((*object)->Handle());
        }
        // The key is the address of the handle, not of the tween it wraps, so two handles of one
        // tween give different keys.
        if (auto handle = value.To<XTween*>(); handle && *handle != nullptr) {
            return tween::TweenId::OpaqueKey(reinterpret_cast<uintptr_t>(*handle),
                                             std::make_shared<script::LuaValue>(value));
        }
        // Other userdata and null pointers get the same default id as nil.
        return {};
    }
    return {};
}

tween::Callback ScriptCallback(script::LuaFunction function) {
    // Shared by On and the sequence callbacks, so all of these call the script with no arguments.
    // OnWaypointChange builds its own closure because it passes the waypoint index.
    return [function = std::move(function)] { function.Call(); };
}

// Throws only for a handle that never held a tween. One whose tween was killed passes, so callers
// still have to test Live(). The member is named as scripts write it, hence "fullPosition" from
// both C++ accessors.
void XTween::RequireTween(const char* member) const {
    if (IsEmpty()) {
        throw script::ScriptError(
            fmt::format("Failed to call 'XTween.{}': the handle holds no tween.", member));
    }
}

// ----- settings -------------------------------------------------------------------------------

void XTween::SetAS(const XTween* other) {
    // Both sides must be live; a null argument, or an empty or killed handle on either side, makes
    // the call do nothing.
    tween::Tween* self = Live();
    tween::Tween* source = other != nullptr ? other->Live() : nullptr;
    if (self != nullptr && source != nullptr) {
        self->SetAs(*source);
    }
}

void XTween::SetAutoKill(bool autoKill) {
    if (tween::Tween* t = Live()) {
        t->SetAutoKill(autoKill);
    }
}

void XTween::SetEase(int ease) {
    if (tween::Tween* t = Live()) {
        t->SetEase(static_cast<tween::Ease>(ease));
    }
}

void XTween::SetId(const script::LuaValue& id) {
    if (tween::Tween* t = Live()) {
        // Nil or an unsupported value still reaches SetId, as the default id, rather than leaving
        // the earlier id in place.
        t->SetId(IdOf(id));
    }
}

void XTween::SetLoops(int loops, int loopType) {
    if (tween::Tween* t = Live()) {
        t->SetLoops(loops, static_cast<tween::LoopType>(loopType));
    }
}

void XTween::SetRecyclable(bool recyclable) {
    if (tween::Tween* t = Live()) {
        t->SetRecyclable(recyclable);
    }
}

void XTween::SetRelative(bool relative) {
    if (tween::Tween* t = Live()) {
        t->SetRelative(relative);
    }
}

void XTween::SetUpdate(int updateType, bool independentUpdate) {
    if (tween::Tween* t = Live()) {
        // Only the three known types have a list to run in.
        if (updateType < 0 || updateType > 2) {
            // A type such as 3 is logged and the call ends, so independentUpdate is not applied
            // either. The test sits inside the liveness check, so a dead handle logs nothing.
            engine::Log::Error("Failed to set the update type of a tween to {}: it is 0, 1 or 2.",
                               updateType);
            return;
        }
        t->SetUpdate(static_cast<tween::UpdateType>(updateType), independentUpdate);
    }
}

void XTween::SetDelay(float delay) {
    if (tween::Tween* t = Live()) {
        t->SetDelay(delay);
    }
}

void XTween::SetSpeedBased(bool speedBased) {
    if (tween::Tween* t = Live()) {
        t->SetSpeedBased(speedBased);
    }
}

void XTween::From(bool isRelative) {
    tween::Tween* t = Live();
    // Sequences are skipped silently here, whereas ChangeEndValue throws for them.
    if (t != nullptr && !t->IsSequence()) {
        t->From(isRelative);
    }
}

// The checks run in a fixed order: an empty handle throws, a killed tween returns quietly, a
// sequence throws, and a value that cannot be animated is only logged. A script that outlives its
// tween therefore gets no error, even with a bad value.
void XTween::ChangeEndValue(const script::LuaValue& value, float newDuration, bool snapStartValue) {
    RequireTween("ChangeEndValue");
    tween::Tween* t = Live();
    if (t == nullptr) {
        return;
    }
    if (t->IsSequence()) {
        throw script::ScriptError(
            "Failed to call 'XTween.ChangeEndValue': the handle holds a sequence, which has no "
            "end value.");
    }
    std::optional<tween::AnyValue> end = TweenValueOf(value);
    if (!end) {
        engine::Log::Error("Failed to change the end value of a tween: a {} is no tween value.",
                           KindOf(value));
        return;
    }
    t->ChangeEndValue(*end, newDuration, snapStartValue);
}

// ----- callbacks ------------------------------------------------------------------------------

void XTween::On(Event event, script::LuaFunction function) {
    // With no live tween the function is released on return, not kept for later.
    tween::Tween* t = Live();
    if (t == nullptr) {
        return;
    }
    tween::Callback callback = ScriptCallback(std::move(function));
    // There is no default, so an Event added without a case here would be accepted and its
    // callback dropped without notice.
    switch (event) {
    case Event::Start:
        t->OnStart(std::move(callback));
        break;
    case Event::Play:
        t->OnPlay(std::move(callback));
        break;
    case Event::Pause:
        t->OnPause(std::move(callback));
        break;
    case Event::Rewind:
        t->OnRewind(std::move(callback));
        break;
    case Event::Update:
        t->OnUpdate(std::move(callback));
        break;
    case Event::StepComplete:
        t->OnStepComplete(std::move(callback));
        break;
    case Event::Complete:
        t->OnComplete(std::move(callback));
        break;
    case Event::Kill:
        t->OnKill(std::move(callback));
        break;
    }
}

void XTween::OnWaypointChange(script::LuaFunction function) {
    if (tween::Tween* t = Live()) {
        t->OnWaypointChange([function = std::move(function)](int index) { function.Call(index); });
    }
}

// ----- queries --------------------------------------------------------------------------------

float XTween::FullPosition() const {
    RequireTween("fullPosition");
    tween::Tween* t = Live();
    // A killed tween reads as 0, the same as one at its start; IsActive tells them apart.
    return t != nullptr ? t->FullPosition() : 0.0f;
}

void XTween::SetFullPosition(float position) {
    RequireTween("fullPosition");
    if (tween::Tween* t = Live()) {
        // Goto is also told whether to play, so the present state is read first and handed back: a
        // playing tween goes on from the new position and a paused one stays paused.
        bool playing = t->IsPlaying();
        t->Goto(position, playing);
    }
}

bool XTween::IsActive() const {
    RequireTween("IsActive");
    return Live() != nullptr;
}

// ----- sequences ------------------------------------------------------------------------------

XSequence::XSequence() : XTween(tween::TweenManager::Default().NewSequence()) {}

tween::Sequence* XSequence::Sequence() const {
    // Looked up afresh on each call, so an edit made after the sequence was killed finds null and
    // has no effect.
    tween::Tween* t = Live();
    return t != nullptr ? t->AsSequence() : nullptr;
}

void XSequence::Append(const XTween* item) {
    if (tween::Sequence* s = Sequence()) {
        // A null, empty or killed item is passed on as nullptr, not filtered out, so the tween
        // library decides what it means. Insert, Join and Prepend do the same.
        s->Append(item != nullptr ? item->Live() : nullptr);
    }
}

void XSequence::AppendCallback(script::LuaFunction function) {
    if (tween::Sequence* s = Sequence()) {
        s->AppendCallback(ScriptCallback(std::move(function)));
    }
}

void XSequence::AppendInterval(float interval) {
    if (tween::Sequence* s = Sequence()) {
        s->AppendInterval(interval);
    }
}

void XSequence::Insert(float atPosition, const XTween* item) {
    if (tween::Sequence* s = Sequence()) {
        s->Insert(atPosition, item != nullptr ? item->Live() : nullptr);
    }
}

void XSequence::InsertCallback(float atPosition, script::LuaFunction function) {
    if (tween::Sequence* s = Sequence()) {
        s->InsertCallback(atPosition, ScriptCallback(std::move(function)));
    }
}

void XSequence::Join(const XTween* item) {
    if (tween::Sequence* s = Sequence()) {
        s->Join(item != nullptr ? item->Live() : nullptr);
    }
}

void XSequence::Prepend(const XTween* item) {
    if (tween::Sequence* s = Sequence()) {
        s->Prepend(item != nullptr ? item->Live() : nullptr);
    }
}

void XSequence::PrependCallback(script::LuaFunction function) {
    // The wrapper is made only once a live sequence is found; otherwise the function is released
    // when the call returns.
    if (tween::Sequence* s = Sequence()) {
        s->PrependCallback(ScriptCallback(std::move(function)));
    }
}

void XSequence::PrependInterval(float interval) {
    if (tween::Sequence* s = Sequence()) {
        s->PrependInterval(interval);
    }
}

} // namespace host
