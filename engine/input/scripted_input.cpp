/*
 * Plays a list of actions as pointer events for Input. Tap, Press, Drag and TimedDrag only append
 * an Action; Feed pushes its Down once the start time has come, and in later frames asks Next for
 * at most one event, until an Up marks the action done. The field step carries the progress:
 * negative while waiting, 0 at the Down, then one more per call of Next. The parse functions at
 * the end stand apart: they turn argument text into values and leave the action list alone.
 */
#include "engine/input/scripted_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "engine/log.h"

namespace engine {

// With drag and timed left false and delta zero, Next gives the Up on its first call, at the point
// of the Down.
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
    // Kept as an offset, so Feed finds the end as from + delta for points and paths alike.
    a.delta = to - from;
    a.drag = true;
    // At least one move, or Next would go straight from the Down to the Up.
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

void ScriptedInput::Press(glm::vec2 point, InputTime when, double seconds) {
    Action a;
    a.when = when;
    a.point = point;
    a.timed = true;
    // A negative hold becomes 0, which is due at the first call of Next after the Down.
    a.seconds = std::max(seconds, 0.0);
    m_actions.push_back(std::move(a));
}

void ScriptedInput::Press(std::string path, InputTime when, double seconds) {
    Action a;
    a.when = when;
    a.path = std::move(path);
    a.timed = true;
    a.seconds = std::max(seconds, 0.0);
    m_actions.push_back(std::move(a));
}

void ScriptedInput::TimedDrag(glm::vec2 from, glm::vec2 to, InputTime when, double seconds) {
    Action a;
    a.when = when;
    a.point = from;
    a.delta = to - from;
    a.drag = true;
    a.timed = true;
    a.seconds = std::max(seconds, 0.0);
    m_actions.push_back(std::move(a));
}

bool ScriptedInput::Finished() const {
    return std::all_of(m_actions.begin(), m_actions.end(), [](const Action& a) { return a.done; });
}

std::optional<PointerEvent> ScriptedInput::Next(Action& a, double time) {
    PointerEvent e;
    ++a.step;
    if (a.timed) {
        const double elapsed = time - a.downTime;
        // The small margin keeps a hold from lasting one frame more when the frame times add up to
        // a hair under a.seconds.
        const bool due = elapsed + 1e-9 >= a.seconds;
        if (!a.drag) {
            if (!due)
                return std::nullopt; // held still
        } else if (!a.arrived) {
            // Where the time puts the finger, held back to the share of the line that the moves
            // so far allow.
            ++a.moves;
            const double byTime = due || a.seconds <= 0 ? 1.0 : elapsed / a.seconds;
            // If a slow frame uses up the whole time at once, byTime is 1 but the moves still go
            // to 0.25, 0.5, 0.75 and 1 of the line, and the Up follows in the fifth frame.
            const double byMoves = double(a.moves) / kMinTimedDragMoves;
            const double t = std::min(byTime, byMoves);
            a.arrived = t >= 1.0;
            e.kind = PointerEvent::Kind::Move;
            e.position = a.arrived ? a.to : a.from + (a.to - a.from) * float(t);
            return e;
        }
        // Reached by a press whose time is up, and by a timed drag in the call after the one that
        // set arrived.
        e.kind = PointerEvent::Kind::Up;
        e.position = a.to;
        a.done = true;
        return e;
    }
    // With moveFrames 4, steps 1 to 4 move to 0.25, 0.5, 0.75 and 1 of the way and step 5 lifts. A
    // tap has no moves, so step 1 lifts it.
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
    return e;
}

void ScriptedInput::Feed(Input& input, int64_t frame, double time) {
    for (size_t i = 0; i < m_actions.size(); ++i) {
        Action& a = m_actions[i];
        if (a.done)
            continue;
        // The id comes from the position in m_actions, so actions that overlap are separate
        // fingers. Finished actions stay in the list, as removing one would change the ids of
        // those after it, even mid-press.
        const int64_t pointerId = kFirstPointerId + int64_t(i);
        if (a.step < 0) {
            // At or after the start, not exactly at it: an action whose frame number was passed
            // over still begins.
            bool due = a.when.byFrame ? frame >= a.when.frame : time + 1e-9 >= a.when.seconds;
            if (!due)
                continue;
            // A path is resolved only when the action is due, so the object need not exist when
            // the script is set up, and the point is where it is now.
            std::optional<glm::vec2> from = a.point;
            if (!from && m_resolver)
                from = m_resolver(a.path);
            if (!from) {
                Log::Error("Failed to {} '{}': no such object.", a.timed ? "press" : "tap", a.path);
                // Counts as done, so a missing object can't keep Finished false forever.
                a.done = true;
                continue;
            }
            a.from = *from;
            a.to = *from + a.delta;
            a.step = 0;
            // The time of the actual Down, which may be later than the one asked for; holds are
            // measured from here.
            a.downTime = time;
            PointerEvent e;
            e.pointerId = pointerId;
            e.kind = PointerEvent::Kind::Down;
            e.position = a.from;
            input.Push(e);
            // The Down is alone in its frame; Next is first asked in the following call of Feed.
            continue;
        }
        if (std::optional<PointerEvent> e = Next(a, time)) {
            e->pointerId = pointerId;
            input.Push(*e);
        }
    }
}

namespace {

// A number of seconds: finite, not negative, nothing after it.
bool ParseSeconds(std::string_view text, double* value) {
    // from_chars also reads "inf" and "nan", hence the isfinite check, and it stops quietly at the
    // first character it can't use, hence the check of end.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
           std::isfinite(*value) && *value >= 0;
}

// "SECONDS+DURATION"; the reason on failure.
std::optional<std::string_view> ParseTiming(std::string_view text, double* seconds,
                                            double* duration) {
    size_t plus = text.find('+');
    if (plus == std::string_view::npos)
        return "expected SECONDS+DURATION after '@'";
    if (!ParseSeconds(text.substr(0, plus), seconds))
        return "the time is not a number of seconds";
    if (!ParseSeconds(text.substr(plus + 1), duration))
        return "the duration is not a number of seconds";
    return std::nullopt;
}

// "X,Y" in pixels.
bool ParsePoint(std::string_view text, glm::vec2* point) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return false;
    std::string_view parts[] = {text.substr(0, comma), text.substr(comma + 1)};
    // Both numbers are read here first, so point stays unchanged when either half is bad.
    float values[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        auto [end, ec] =
            std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), values[i]);
        if (parts[i].empty() || ec != std::errc() || end != parts[i].data() + parts[i].size() ||
            !std::isfinite(values[i]))
            return false;
    }
    *point = {values[0], values[1]};
    return true;
}

} // namespace

Result<std::pair<std::string, double>> ParseTapArgument(std::string_view tap) {
    auto fail = [&](std::string_view reason) {
        return Status::Failure(fmt::format("Failed to parse tap '{}': {}.", tap, reason));
    };
    // The last '@' splits, so a path may contain one itself: "Menu/a@b@2" is the path "Menu/a@b"
    // at 2 seconds.
    size_t at = tap.rfind('@');
    if (at == std::string_view::npos)
        return fail("expected SCENE/PATH@SECONDS");
    std::string_view path = tap.substr(0, at), seconds = tap.substr(at + 1);
    if (path.empty())
        return fail("the object path is empty");
    double value = 0;
    if (!ParseSeconds(seconds, &value))
        return fail("the time is not a number of seconds");
    return std::make_pair(std::string(path), value);
}

Result<PressArgument> ParsePressArgument(std::string_view press) {
    auto fail = [&](std::string_view reason) {
        return Status::Failure(fmt::format("Failed to parse press '{}': {}.", press, reason));
    };
    size_t at = press.rfind('@');
    if (at == std::string_view::npos)
        return fail("expected SCENE/PATH@SECONDS+DURATION");
    PressArgument parsed;
    parsed.path = std::string(press.substr(0, at));
    if (parsed.path.empty())
        return fail("the object path is empty");
    // ParseTiming returns the reason for a failure, so a value here means the text was bad and
    // nullopt means it was read.
    if (auto reason = ParseTiming(press.substr(at + 1), &parsed.seconds, &parsed.duration))
        return fail(*reason);
    return parsed;
}

Result<DragArgument> ParseDragArgument(std::string_view drag) {
    auto fail = [&](std::string_view reason) {
        return Status::Failure(fmt::format("Failed to parse drag '{}': {}.", drag, reason));
    };
    size_t at = drag.rfind('@');
    size_t arrow = drag.find('>');
    if (at == std::string_view::npos || arrow == std::string_view::npos || arrow > at)
        return fail("expected X1,Y1>X2,Y2@SECONDS+DURATION");
    DragArgument parsed;
    if (!ParsePoint(drag.substr(0, arrow), &parsed.from))
        return fail("the start is not a point X,Y");
    // In "10,20>30,40@1+0.5" the arrow is at 5 and the '@' at 11, so the end point is the 11 - 5 -
    // 1 = 5 characters "30,40".
    if (!ParsePoint(drag.substr(arrow + 1, at - arrow - 1), &parsed.to))
        return fail("the end is not a point X,Y");
    if (auto reason = ParseTiming(drag.substr(at + 1), &parsed.seconds, &parsed.duration))
        return fail(*reason);
    return parsed;
}

} // namespace engine
