/*
 * Turns an id into a hash for lookups and into text for messages, both by visiting whichever
 * alternative the id holds. The hash only narrows a search: different ids may share one, so
 * equality has the last word.
 */
#include "tween/tween_id.h"

#include <bit>
#include <functional>

#include <fmt/format.h>

namespace tween {

namespace {

// Merges several lambdas into one callable with an overload per alternative, so std::visit fails
// to compile if an alternative is left unhandled.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

uint64_t TweenId::Hash() const {
    uint64_t hash = std::visit(
        Overloaded{
            [](std::monostate) -> uint64_t { return 0; },
            // -0 and 0 are equal ids.
            [](double number) { return std::bit_cast<uint64_t>(number == 0 ? 0.0 : number) ^ 1; },
            [](const std::string& text) -> uint64_t { return std::hash<std::string>{}(text) ^ 2; },
            [](bool value) -> uint64_t { return value ? 0x9e37u : 0x79b9u; },
            [](engine::ObjectHandle object) { return object.Pack() ^ 3; },
            [](const Opaque& opaque) { return opaque.key ^ 4; },
        },
        m_value);
    // Keeps 0 for no id: an opaque key of 4 gives 4 ^ 4 = 0, for instance, and is returned as 1.
    return hash == 0 && !IsNone() ? 1 : hash;
}

std::string TweenId::ToString() const {
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::string { return "none"; },
            [](double number) { return fmt::format("{}", number); },
            [](const std::string& text) { return fmt::format("\"{}\"", text); },
            [](bool value) -> std::string { return value ? "true" : "false"; },
            [](engine::ObjectHandle object) { return fmt::format("object #{}", object.index); },
            [](const Opaque& opaque) { return fmt::format("opaque 0x{:x}", opaque.key); },
        },
        m_value);
}

} // namespace tween
