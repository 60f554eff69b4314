#pragma once
// Input played from a script of taps, presses and drags: for tests, and for the host's --tap,
// --press and --drag flags. Each action starts at a frame number or at a game time and goes down
// on a screen point, or on the centre of an object named by its scene path (through a resolver
// the UI installs).
//
// Timing, in frames from the start f: a tap goes down at f and up at f + 1; a drag goes down at
// f, moves in moveFrames even steps on f + 1 ... f + moveFrames and goes up at the last point
// one frame later. Held actions count game time from the frame they went down at, t0: a press
// goes up in the first frame whose time reaches t0 + seconds (a hold never shorter than one
// frame); a timed drag moves every frame to where the time puts it on the line, though its k-th
// move goes at most k / kMinTimedDragMoves of the way, and goes up at the end point one frame
// after reaching it. So it reaches the game as several moves on frames of their own even when its
// whole time passes within one slow frame: the touch controllers anchor on the first move and
// step one event behind, and would see a single jump as nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/input/input.h"
#include "engine/status.h"

namespace engine {

struct InputTime {
    bool byFrame = true;
    int64_t frame = 0;
    double seconds = 0;

    static InputTime Frame(int64_t frame) { return {true, frame, 0}; }
    static InputTime Seconds(double seconds) { return {false, 0, seconds}; }
};

class ScriptedInput {
public:
    // The screen point of an object's centre, nullopt when there is no such object.
    using Resolver = std::function<std::optional<glm::vec2>(std::string_view path)>;

    void SetResolver(Resolver resolver) { m_resolver = std::move(resolver); }

    void Tap(glm::vec2 point, InputTime when);
    void Tap(std::string path, InputTime when);
    void Drag(glm::vec2 from, glm::vec2 to, InputTime when, int moveFrames = 10);
    // A drag from an object's centre by delta pixels.
    void Drag(std::string path, glm::vec2 delta, InputTime when, int moveFrames = 10);
    // Holds a press for `seconds` of game time.
    void Press(glm::vec2 point, InputTime when, double seconds);
    void Press(std::string path, InputTime when, double seconds);
    // A drag that takes `seconds` of game time from down to the end point.
    void TimedDrag(glm::vec2 from, glm::vec2 to, InputTime when, double seconds);

    // Pushes the events of this frame. Call once per frame, before Input::BeginFrame, with the
    // frame's number and the game time.
    void Feed(Input& input, int64_t frame, double time);
    // Every action has gone up (or failed to find its object).
    bool Finished() const;

    static constexpr int64_t kFirstPointerId = 1'000'000;
    static constexpr int kMinTimedDragMoves = 4;

private:
    struct Action {
        InputTime when;
        std::optional<glm::vec2> point; // else path
        std::string path;
        glm::vec2 delta{0, 0};
        bool drag = false;
        int moveFrames = 0;
        bool timed = false; // held for `seconds` of game time (a press, or a timed drag)
        double seconds = 0;
        double downTime = 0;  // the game time it went down at
        int moves = 0;        // a timed drag's move events so far
        bool arrived = false; // a timed drag has reached its end point
        glm::vec2 from{0, 0}, to{0, 0};
        int step = -1; // -1 waiting; 0 pressed; then one per frame
        bool done = false;
    };
    // The event of a pressed action in this frame, nullopt for none.
    std::optional<PointerEvent> Next(Action& a, double time);
    std::vector<Action> m_actions;
    Resolver m_resolver;
};

// Reads "SCENE/PATH@SECONDS" (the host's --tap). The error says what is wrong, in one line.
Result<std::pair<std::string, double>> ParseTapArgument(std::string_view tap);

struct PressArgument {
    std::string path;
    double seconds = 0;  // when it goes down
    double duration = 0; // how long it is held
};
// Reads "SCENE/PATH@SECONDS+DURATION" (the host's --press).
Result<PressArgument> ParsePressArgument(std::string_view press);

struct DragArgument {
    glm::vec2 from{0, 0}, to{0, 0}; // screen pixels
    double seconds = 0;
    double duration = 0;
};
// Reads "X1,Y1>X2,Y2@SECONDS+DURATION" (the host's --drag).
Result<DragArgument> ParseDragArgument(std::string_view drag);

} // namespace engine
