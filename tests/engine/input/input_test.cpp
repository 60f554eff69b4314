/*
 * Plays pointer events into Input frame by frame and checks what a game would see. Events are
 * queued with Push, directly or by way of ScriptedInput::Feed and SdlInputSource::Poll, and
 * BeginFrame turns the queue into that frame's touches, button edges and scroll. Feeding therefore
 * comes before BeginFrame and reading after it, a loop that Play runs for the scripted tests. The
 * parsers for tap, press and drag texts are checked on their own, down to the wording of their
 * errors.
 */
#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/input/sdl_input.h"
#include "engine/log.h"

namespace {

using engine::Input;
using engine::InputTime;
using engine::PointerEvent;
using engine::ScriptedInput;
using engine::TouchPhase;

// What one frame showed: the touches' phases and the mouse button 0 edges.
struct FrameView {
    // These three run in parallel: entry i of each belongs to the same touch, in the order of
    // Input::Touches().
    std::vector<TouchPhase> phases;
    std::vector<glm::vec2> positions;
    std::vector<glm::vec2> deltas;
    bool down = false, up = false;
};

// Frame f is fed the time f * dt, starting at 0, so a test can work out on which frame a timed
// action falls. The views are copies, because the next BeginFrame changes the touches.
std::vector<FrameView> Play(ScriptedInput& script, Input& input, int frames, float dt = 1.0f / 30) {
    std::vector<FrameView> views;
    double time = 0;
    for (int f = 0; f < frames; ++f) {
        // Has to come before BeginFrame; the other way round every scripted event would show a
        // frame late.
        script.Feed(input, f, time);
        input.BeginFrame(dt);
        FrameView v;
        for (const auto& t : input.Touches()) {
            v.phases.push_back(t.phase);
            v.positions.push_back(t.position);
            v.deltas.push_back(t.deltaPosition);
        }
        v.down = input.GetMouseButtonDown(0);
        v.up = input.GetMouseButtonUp(0);
        views.push_back(v);
        time += dt;
    }
    return views;
}

TEST(Input, ScriptedTapShowsBeganThenEnded) {
    Input input;
    ScriptedInput script;
    // Down on frame 2 and up on frame 3. The ended touch is still listed on frame 3 and gone on
    // frame 4.
    script.Tap(glm::vec2(40, 60), InputTime::Frame(2));
    auto views = Play(script, input, 5);
    EXPECT_TRUE(views[0].phases.empty());
    EXPECT_TRUE(views[1].phases.empty());
    EXPECT_EQ(views[2].phases, std::vector{TouchPhase::Began});
    EXPECT_TRUE(views[2].down);
    EXPECT_EQ(views[2].positions[0], glm::vec2(40, 60));
    EXPECT_EQ(views[3].phases, std::vector{TouchPhase::Ended});
    EXPECT_TRUE(views[3].up);
    EXPECT_FALSE(views[3].down);
    EXPECT_TRUE(views[4].phases.empty());
    EXPECT_TRUE(script.Finished());
    // The pointer stays where the last touch was, even with no touch left.
    EXPECT_EQ(input.MousePosition(), glm::vec2(40, 60));
}

TEST(Input, ScriptedDragMovesInEvenStepsThenEnds) {
    Input input;
    ScriptedInput script;
    // Three steps over 60 pixels make 20 a frame: down on frame 0, moves on frames 1 to 3, the
    // lift on frame 4 and nothing on frame 5.
    script.Drag(glm::vec2(100, 100), glm::vec2(100, 160), InputTime::Frame(0), 3);
    auto views = Play(script, input, 6);
    const std::vector<TouchPhase> expected[] = {{TouchPhase::Began}, {TouchPhase::Moved},
                                                {TouchPhase::Moved}, {TouchPhase::Moved},
                                                {TouchPhase::Ended}, {}};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(views[f].phases, expected[f]) << "frame " << f;
    for (int f = 1; f <= 3; ++f) {
        EXPECT_EQ(views[f].deltas[0], glm::vec2(0, 20)) << "frame " << f;
        EXPECT_EQ(views[f].positions[0], glm::vec2(100, 100 + 20 * f));
    }
    // The lift has a frame to itself at the end point, so it adds no movement.
    EXPECT_EQ(views[4].deltas[0], glm::vec2(0, 0));
    EXPECT_EQ(views[4].positions[0], glm::vec2(100, 160));
}

TEST(Input, PressAndReleaseInOneFrameStillShowBothPhases) {
    Input input;
    // All four events wait in the queue before the first BeginFrame. One finger can't show Began
    // and Ended in the same frame, so the queue is spread out: down with its move on the first
    // frame, up on the second, the new down on the third.
    input.Push({PointerEvent::Kind::Down, 7, {1, 2}});
    input.Push({PointerEvent::Kind::Move, 7, {3, 4}});
    input.Push({PointerEvent::Kind::Up, 7, {5, 6}});
    input.Push({PointerEvent::Kind::Down, 7, {9, 9}});
    input.BeginFrame(0.1f);
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
    // The move is folded into the Began frame, so the touch already stands at (3, 4), not at (1,
    // 2) where it went down.
    EXPECT_EQ(input.GetTouch(0).position, glm::vec2(3, 4));
    input.BeginFrame(0.1f);
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(input.GetTouch(0).position, glm::vec2(5, 6));
    input.BeginFrame(0.1f);
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(input.GetTouch(0).tapCount, 2); // the second tap on the same spot, soon after
    input.BeginFrame(0.1f);
    // With nothing left in the queue, a held finger turns Stationary.
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_TRUE(input.GetMouseButton(0));
    // Takes effect at the next BeginFrame, and lets go of mouse button 0 as well as the touch.
    input.CancelAll();
    input.BeginFrame(0.1f);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Canceled);
    EXPECT_TRUE(input.GetMouseButtonUp(0));
}

TEST(Input, MultiTouchSwitchDecidesWhetherASecondFingerIsSeen) {
    for (bool multi : {true, false}) {
        SCOPED_TRACE(multi ? "multi-touch on" : "multi-touch off");
        Input input;
        input.SetMultiTouchEnabled(multi);
        ScriptedInput script;
        // Four steps keep this finger down beyond the three frames played, so the tap always meets
        // a finger already there.
        script.Drag(glm::vec2(10, 10), glm::vec2(10, 50), InputTime::Frame(0), 4);
        script.Tap(glm::vec2(200, 200), InputTime::Frame(1));
        auto views = Play(script, input, 3);
        if (multi) {
            ASSERT_EQ(views[1].phases.size(), 2u);
            EXPECT_EQ(views[1].phases[1], TouchPhase::Began);
            // Play stops after frame 2, so `input` still shows that frame, in which the second
            // finger has just been lifted.
            EXPECT_EQ(input.GetTouch(1).fingerId, 1);
            EXPECT_EQ(views[2].phases[1], TouchPhase::Ended);
        } else {
            // The second finger is left out altogether, and the first goes on moving undisturbed.
            EXPECT_EQ(views[1].phases, std::vector{TouchPhase::Moved});
            EXPECT_EQ(views[2].phases, std::vector{TouchPhase::Moved});
        }
        EXPECT_EQ(input.GetTouch(0).fingerId, 0);
    }
}

TEST(Input, MouseButtonsOtherThanTheFirstAreNotTouches) {
    Input input;
    // The last two values mark the event as the mouse's and name button 1.
    PointerEvent right{PointerEvent::Kind::Down, 0, {5, 5}, true, 1};
    input.Push(right);
    input.BeginFrame(0.1f);
    EXPECT_EQ(input.TouchCount(), 0);
    EXPECT_TRUE(input.GetMouseButtonDown(1));
    EXPECT_FALSE(input.GetMouseButton(0));
    right.kind = PointerEvent::Kind::Up;
    input.Push(right);
    // Pushed in the same frame as the release; both have to be seen after one BeginFrame.
    PointerEvent wheel{PointerEvent::Kind::Scroll, 0, {}, true};
    wheel.scroll = {0, 2};
    input.Push(wheel);
    input.BeginFrame(0.1f);
    EXPECT_TRUE(input.GetMouseButtonUp(1));
    EXPECT_EQ(input.MouseScrollDelta(), glm::vec2(0, 2));

    // Without touch simulation the left button stays a plain button.
    input.SetSimulateTouchesWithMouse(false);
    // Only the touch goes away: the button edge and the pointer position are still kept.
    input.Push({PointerEvent::Kind::Down, 0, {7, 8}, true, 0});
    input.BeginFrame(0.1f);
    EXPECT_EQ(input.TouchCount(), 0);
    EXPECT_TRUE(input.GetMouseButtonDown(0));
    EXPECT_EQ(input.MousePosition(), glm::vec2(7, 8));
}

TEST(Input, ScriptedActionsByTimeAndByPath) {
    // Catches the log, where the script reports a tap it could not place.
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    Input input;
    ScriptedInput script;
    // Turns an object path into a screen position when a tap names an object instead of a point;
    // nullopt stands for no such object.
    script.SetResolver([](std::string_view path) -> std::optional<glm::vec2> {
        if (path == "Main/Canvas/Button")
            return glm::vec2(320, 240);
        return std::nullopt;
    });
    script.Tap("Main/Canvas/Button", InputTime::Seconds(0.5));
    // A tap that finds no object is logged and dropped, so it doesn't keep the script from
    // finishing.
    script.Tap("Main/Canvas/Nope", InputTime::Frame(0));
    // 0.25 is exact in binary, so frame 2 lands on 0.5 s precisely.
    auto views = Play(script, input, 5, 0.25f);
    // Frame 2 is the first whose time (0.5 s) has reached the tap.
    EXPECT_TRUE(views[1].phases.empty());
    EXPECT_EQ(views[2].phases, std::vector{TouchPhase::Began});
    EXPECT_EQ(views[2].positions[0], glm::vec2(320, 240));
    EXPECT_EQ(views[3].phases, std::vector{TouchPhase::Ended});
    EXPECT_TRUE(sink->Contains("Failed to tap 'Main/Canvas/Nope': no such object."));
    EXPECT_TRUE(script.Finished());
}

TEST(Input, ParsesTapSpecs) {
    auto ok = engine::ParseTapArgument("Main/Canvas/Start@1.5");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->first, "Main/Canvas/Start");
    EXPECT_DOUBLE_EQ(ok->second, 1.5);
    // The last '@' separates path and time, so a path may hold an '@' itself.
    EXPECT_EQ(engine::ParseTapArgument("a@b/c@2")->first, "a@b/c");
    // In turn: no time given, no path, an empty time, a word for a time, and a negative time.
    for (const char* bad : {"Main/Canvas/Start", "@1", "Main/X@", "Main/X@soon", "Main/X@-1"}) {
        auto refused = engine::ParseTapArgument(bad);
        EXPECT_FALSE(refused) << bad;
        // rfind from position 0 asks whether the message starts with this text; the reason after
        // it is left open.
        EXPECT_EQ(refused.error().rfind(std::string("Failed to parse tap '") + bad + "': ", 0), 0u)
            << refused.error();
    }
}

TEST(Input, ParsesPressAndDragSpecs) {
    // After the '@' come the start and the length in seconds: down at 0.5 s and held for 1 s.
    auto press = engine::ParsePressArgument("Main/Canvas/Hold@0.5+1");
    ASSERT_TRUE(press) << press.error();
    EXPECT_EQ(press->path, "Main/Canvas/Hold");
    EXPECT_DOUBLE_EQ(press->seconds, 0.5);
    EXPECT_DOUBLE_EQ(press->duration, 1);
    // Coordinates may be fractional or negative; the times may not be negative, as the table below
    // shows.
    auto drag = engine::ParseDragArgument("10,20.5>300,-4@2+0.25");
    ASSERT_TRUE(drag) << drag.error();
    EXPECT_EQ(drag->from, glm::vec2(10, 20.5f));
    EXPECT_EQ(drag->to, glm::vec2(300, -4));
    EXPECT_DOUBLE_EQ(drag->seconds, 2);
    EXPECT_DOUBLE_EQ(drag->duration, 0.25);

    // `drag` picks the parser and also the word expected in the message. The whole message is
    // compared, so a change of wording in a parser has to be made here too.
    const struct {
        const char* text;
        bool drag;
        const char* reason;
    } refused[] = {
        {"Main/X@1", false, "expected SECONDS+DURATION after '@'"},
        {"Main/X", false, "expected SCENE/PATH@SECONDS+DURATION"},
        {"@1+1", false, "the object path is empty"},
        {"Main/X@soon+1", false, "the time is not a number of seconds"},
        {"Main/X@1+-1", false, "the duration is not a number of seconds"},
        {"Main/X@1+", false, "the duration is not a number of seconds"},
        {"1,2@1+1", true, "expected X1,Y1>X2,Y2@SECONDS+DURATION"},
        {"1,2>3,4", true, "expected X1,Y1>X2,Y2@SECONDS+DURATION"},
        {"1>3,4@1+1", true, "the start is not a point X,Y"},
        {"1,2>3,x@1+1", true, "the end is not a point X,Y"},
        {"1,2>3,4@-1+1", true, "the time is not a number of seconds"},
    };
    for (const auto& c : refused) {
        std::string error = c.drag ? engine::ParseDragArgument(c.text).error()
                                   : engine::ParsePressArgument(c.text).error();
        EXPECT_EQ(error, fmt::format("Failed to parse {} '{}': {}.", c.drag ? "drag" : "press",
                                     c.text, c.reason));
    }
}

TEST(Input, ScriptedPressIsHeldForItsGameTime) {
    Input input;
    ScriptedInput script;
    script.Press(glm::vec2(50, 50), InputTime::Frame(1), 0.1);
    // A hold of no length must still be noticed by the game: it begins on frame 1 and ends on
    // frame 2, next to the longer press.
    script.Press(glm::vec2(90, 90), InputTime::Frame(1), 0); // still one frame down
    auto views = Play(script, input, 8, 0.025f);
    EXPECT_TRUE(views[0].phases.empty());
    EXPECT_EQ(views[1].phases, (std::vector{TouchPhase::Began, TouchPhase::Began}));
    EXPECT_EQ(views[2].phases, (std::vector{TouchPhase::Stationary, TouchPhase::Ended}));
    // Down at 0.025 s, up in the frame at 0.125 s.
    for (int f = 3; f <= 4; ++f)
        EXPECT_EQ(views[f].phases, std::vector{TouchPhase::Stationary}) << "frame " << f;
    EXPECT_EQ(views[5].phases, std::vector{TouchPhase::Ended});
    EXPECT_TRUE(views[5].up);
    EXPECT_TRUE(views[6].phases.empty());
    EXPECT_TRUE(script.Finished());
}

TEST(Input, ScriptedTimedDragFollowsTheClock) {
    Input input;
    ScriptedInput script;
    // 100 pixels in 0.1 s at 0.025 s a frame are 25 a frame, so frame 4 reaches the end and frame
    // 5 brings the lift.
    script.TimedDrag(glm::vec2(0, 100), glm::vec2(100, 100), InputTime::Seconds(0), 0.1);
    auto views = Play(script, input, 7, 0.025f);
    EXPECT_EQ(views[0].phases, std::vector{TouchPhase::Began});
    for (int f = 1; f <= 4; ++f) {
        EXPECT_EQ(views[f].phases, std::vector{TouchPhase::Moved}) << "frame " << f;
        // Compared with a tolerance, since 0.025 has no exact float and Play adds it up frame by
        // frame.
        EXPECT_NEAR(views[f].positions[0].x, 25.0f * float(f), 1e-3) << "frame " << f;
    }
    EXPECT_EQ(views[5].phases, std::vector{TouchPhase::Ended});
    EXPECT_EQ(views[5].positions[0], glm::vec2(100, 100));
    EXPECT_TRUE(script.Finished());
}

// A one-second drag on frames of any length: its down, at least four moves on frames of their
// own that walk the line and arrive at its end, and its lift, each frame seen by the game.
TEST(Input, ScriptedTimedDragStaysADragOnSlowFrames) {
    // `moves` is the number of frames that fit into the second, but at least four: frames of 0.125
    // s give 8, while frames of 0.5 s would give 2 and are held to 4. The frame lengths are powers
    // of two, so the summed times are exact.
    const struct {
        float frame; // seconds
        int moves;
    } cases[] = {{1.0f / 64, 64}, {0.125f, 8}, {0.25f, 4}, {0.5f, 4}, {1, 4}, {4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("frames of {} s", c.frame));
        Input input;
        ScriptedInput script;
        script.TimedDrag(glm::vec2(0, 100), glm::vec2(0, 500), InputTime::Seconds(0), 1);
        // Three frames beyond the moves: the down, the lift, and one that must be empty.
        auto views = Play(script, input, c.moves + 3, c.frame);
        EXPECT_EQ(views[0].phases, std::vector{TouchPhase::Began});
        float y = 100;
        for (int f = 1; f <= c.moves; ++f) {
            ASSERT_EQ(views[size_t(f)].phases, std::vector{TouchPhase::Moved}) << "frame " << f;
            const float at = views[size_t(f)].positions[0].y;
            EXPECT_GT(at, y) << "frame " << f;
            // Limits the jumps on slow frames. With frames of 1 s the clock has reached the end by
            // frame 1, yet that move may go no further than 100 of the 400 pixels, the next 200,
            // and so on.
            EXPECT_LE(at - 100, 400.0f * float(f) / ScriptedInput::kMinTimedDragMoves + 1e-3f)
                << "frame " << f << ": no further than its share of the line";
            y = at;
        }
        EXPECT_EQ(y, 500) << "the last move reaches the end";
        EXPECT_EQ(views[size_t(c.moves) + 1].phases, std::vector{TouchPhase::Ended});
        EXPECT_TRUE(views[size_t(c.moves) + 2].phases.empty());
        EXPECT_TRUE(script.Finished());
    }
}

TEST(Input, SdlEventsBecomePointerEventsInScreenPixels) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Two screen pixels to each window unit, so a missing scale would show.
    const glm::vec2 window(100, 50), screen(200, 100);

    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10;
    e.button.y = 20;
    auto mouse = engine::SdlInputSource::Translate(e, window, screen);
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->kind, PointerEvent::Kind::Down);
    EXPECT_TRUE(mouse->mouse);
    // The middle of the window unit is scaled and y is turned to count from the bottom: (10 + 0.5)
    // * 2 = 21 and 100 - (20 + 0.5) * 2 = 59.
    EXPECT_EQ(mouse->position, glm::vec2(21, 59));
    // SDL marks the mouse events it makes up from touches with this id. The finger sends its own
    // event, so taking both would count one touch twice.
    e.button.which = SDL_TOUCH_MOUSEID;
    EXPECT_FALSE(engine::SdlInputSource::Translate(e, window, screen));

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 42;
    finger.tfinger.x = 0.25f;
    finger.tfinger.y = 0.25f;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Drops whatever is already queued, so that Poll meets just the two events pushed here.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_EQ(SDL_PushEvent(&finger), 1);
    ASSERT_EQ(SDL_PushEvent(&quit), 1);

    Input input;
    engine::SdlInputSource source;
    // The quit makes Poll return false, but the finger event ahead of it still reaches `input`.
    EXPECT_FALSE(source.Poll(input, window, screen));
    input.BeginFrame(0.1f);
    ASSERT_EQ(input.TouchCount(), 1);
    // SDL gives finger positions as fractions of the window from the top left: 0.25 * 200 = 50 and
    // (1 - 0.25) * 100 = 75.
    EXPECT_EQ(input.GetTouch(0).position, glm::vec2(50, 75));
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// The window tells focus and minimize apart; the UI hands both to the engine.
TEST(SdlInput, TheWindowsFocusAndMinimizeBecomeNotices) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // Five events for four notices: the first restore ends the minimize, the second has none to
    // end.
    for (Uint8 event :
         {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
          SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_FOCUS_GAINED}) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    engine::Input input;
    engine::SdlInputSource source;
    // True, because no quit is among the events.
    EXPECT_TRUE(source.Poll(input, {540, 960}, {1080, 1920}));
    std::vector<std::string> notices;
    for (const auto& notice : source.TakeNotices()) {
        bool focus = notice.kind == engine::SdlInputSource::Notice::Kind::Focus;
        notices.push_back(std::string(focus ? "focus " : "pause ") + (notice.value ? "on" : "off"));
    }
    // A restore that follows no minimize (a maximized window's) is no return.
    EXPECT_EQ(notices,
              (std::vector<std::string>{"focus off", "pause on", "pause off", "focus on"}));
    // Taking the notices empties the list, so each is handed over once.
    EXPECT_TRUE(source.TakeNotices().empty());
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
