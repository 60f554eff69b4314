#include "engine/input/scripted_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "engine/log.h"

namespace engine {

void ScriptedInput::Tap(glm::vec2 point, InputTime when) {
    Action a;
    a.when = when;
    a.point = point;
    m_actions.push_back(std::move(a));
}

void ScriptedInput::Tap(std::string path, InputTime when) {
    Action a;
    a.when = when;
    a.path = std::move(path);
    m_actions.push_back(std::move(a));
}

void ScriptedInput::Drag(glm::vec2 from, glm::vec2 to, InputTime when, int moveFrames) {
    Action a;
    a.when = when;
    a.point = from;
    a.delta = to - from;
    a.drag = true;
    a.moveFrames = std::max(moveFrames, 1);
    m_actions.push_back(std::move(a));
}

void ScriptedInput::Drag(std::string path, glm::vec2 delta, InputTime when, int moveFrames) {
    Action a;
    a.when = when;
    a.path = std::move(path);
    a.delta = delta;
    a.drag = true;
    a.moveFrames = std::max(moveFrames, 1);
    m_actions.push_back(std::move(a));
}

bool ScriptedInput::Finished() const {
    return std::all_of(m_actions.begin(), m_actions.end(), [](const Action& a) { return a.done; });
}

void ScriptedInput::Feed(Input& input, int64_t frame, double time) {
    for (size_t i = 0; i < m_actions.size(); ++i) {
        Action& a = m_actions[i];
        if (a.done)
            continue;
        PointerEvent e;
        e.pointerId = kFirstPointerId + int64_t(i);
        if (a.step < 0) {
            bool due = a.when.byFrame ? frame >= a.when.frame : time + 1e-9 >= a.when.seconds;
            if (!due)
                continue;
            std::optional<glm::vec2> from = a.point;
            if (!from && m_resolver)
                from = m_resolver(a.path);
            if (!from) {
                Log::Error("Failed to tap '{}': no such object.", a.path);
                a.done = true;
                continue;
            }
            a.from = *from;
            a.to = *from + a.delta;
            a.step = 0;
            e.kind = PointerEvent::Kind::Down;
            e.position = a.from;
            input.Push(e);
            continue;
        }
        ++a.step;
        const int moves = a.drag ? a.moveFrames : 0;
        if (a.step <= moves) {
            float t = float(a.step) / float(moves);
            e.kind = PointerEvent::Kind::Move;
            e.position = a.from + (a.to - a.from) * t;
        } else {
            e.kind = PointerEvent::Kind::Up;
            e.position = a.to;
            a.done = true;
        }
        input.Push(e);
    }
}

Result<std::pair<std::string, double>> ParseTapArgument(std::string_view tap) {
    auto fail = [&](std::string_view reason) {
        return Status::Failure(fmt::format("Failed to parse tap '{}': {}.", tap, reason));
    };
    size_t at = tap.rfind('@');
    if (at == std::string_view::npos)
        return fail("expected SCENE/PATH@SECONDS");
    std::string_view path = tap.substr(0, at), seconds = tap.substr(at + 1);
    if (path.empty())
        return fail("the object path is empty");
    double value = 0;
    auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
    if (seconds.empty() || ec != std::errc() || end != seconds.data() + seconds.size() ||
        !std::isfinite(value) || value < 0)
        return fail("the time is not a number of seconds");
    return std::make_pair(std::string(path), value);
}

} // namespace engine
