#pragma once
// The id a tween is found again by. Ids compare by value: two numbers, two strings or two
// booleans match when they are equal, two objects when they are the same object. An opaque id
// (a script table or function) matches by its key, an identity the caller chooses; `pin` keeps
// the value alive while a tween holds it, so that its key cannot be reused meanwhile.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "engine/core/handle.h"

namespace tween {

class TweenId {
public:
    struct Opaque {
        uint64_t key = 0;
        std::shared_ptr<const void> pin;
        bool operator==(const Opaque& other) const { return key == other.key; }
    };

    TweenId() = default;
    TweenId(double number) : m_value(number) {}
    TweenId(int number) : m_value(static_cast<double>(number)) {}
    TweenId(std::string text) : m_value(std::move(text)) {}
    TweenId(const char* text) : m_value(std::string(text)) {}
    static TweenId Boolean(bool value) {
        TweenId id;
        id.m_value = value;
        return id;
    }
    static TweenId Object(engine::ObjectHandle object) {
        TweenId id;
        id.m_value = object;
        return id;
    }
    static TweenId OpaqueKey(uint64_t key, std::shared_ptr<const void> pin = {}) {
        TweenId id;
        id.m_value = Opaque{key, std::move(pin)};
        return id;
    }

    bool IsNone() const { return m_value.index() == 0; }
    bool operator==(const TweenId& other) const { return m_value == other.m_value; }
    // Equal ids hash alike; 0 only for no id.
    uint64_t Hash() const;
    // For messages: 3, "intro", true, object #12, opaque 0x55d0..., or "none".
    std::string ToString() const;

private:
    std::variant<std::monostate, double, std::string, bool, engine::ObjectHandle, Opaque> m_value;
};

} // namespace tween
