// Cstolua.EventTriggerListener from scripts, with notifications from the UI's own delivery of
// scripted taps and drags.

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "host/ui/event_trigger_listener.h"
#include "tests/host/script_scene_fixture.h"

namespace {

using engine::InputTime;

// "Pad" is centred at (540, 960) on the 1080 x 1920 overlay canvas.
constexpr const char* kPad = R"({"objects": [{"name": "Canvas", "components": [
    {"type": "RectTransform"}, {"type": "Canvas"}], "children": [
    {"name": "Pad", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [300, 300]}}, {"type": "Image"}]},
    {"name": "Other", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, 600],
            "sizeDelta": [300, 300]}}, {"type": "Image"}]}]}]})";

// Scripts and C++ meet in a few Lua globals here: callbacks append a word to `calls` through
// `note`, and `take` joins the words with spaces and empties the list. A test therefore reads the
// order and number of deliveries as one string.
class Listener : public vantrok::test::ScriptScene {
protected:
    Listener() {
        LoadSceneFile("ui", kPad);
        Frames();
        Lua(R"(
            Listener = Cstolua.EventTriggerListener
            pad = GameObject.Find("Canvas/Pad")
            calls = {}
            function note(text) calls[#calls + 1] = text end
            function take() local t = table.concat(calls, " ") calls = {} return t end
        )");
    }
    // Draining on read means that each expectation sees only what was noted since the previous
    // Take.
    std::string Take() {
        auto result = Lua("return take()");
        return result.empty() ? "" : result[0].AsString();
    }
    // Runs frames until the scripted gesture is over, then once more so that what its last step
    // causes is delivered too. The bound ends a gesture that never finishes: at the default, 101
    // calls of Frames at most.
    void Play(int bound = 100) {
        for (int i = 0; i < bound && !ui.scriptedInput().Finished(); ++i) {
            Frames();
        }
        Frames();
    }
    // Gestures start on a frame that has not run yet. With frameCount at 1, for example, the tap
    // begins on frame 2, the first one that Play steps.
    InputTime NextFrame() { return InputTime::Frame(engine.clock().frameCount + 1); }
};

TEST_F(Listener, CallbacksGetTheObjectAndTheNotificationsData) {
    Lua(R"(
        assert(pad:GetComponent("EventTriggerListener") == nil)
        Listener.AddListener(pad, "onPointerClick", function(go, data)
            note(string.format("click:%s:%d,%d:%d", tostring(go == pad), data.position.x,
                               data.position.y, data.clickCount))
        end)
        assert(pad:GetComponent("EventTriggerListener") ~= nil)
        -- With its self: (self, go, data).
        local t = {name = "t"}
        function t:down(go, data) note("down:" .. self.name .. ":" .. go.name .. ":" .. data.pressPosition.x) end
        Listener.AddListener(pad, "onPointerDown", t.down, t)
        -- Added twice, called twice, in order.
        local function up(go, data) note("up:" .. go.name) end
        Listener.AddListener(pad, "onPointerUp", up)
        Listener.AddListener(pad, "onPointerUp", up)
    )");
    ui.scriptedInput().Tap("ui/Canvas/Pad", NextFrame());
    Play();
    // The UI's order is down, up, click, whatever order the callbacks were added in. "t" comes
    // from the self given as the fourth argument, "Pad" from the object, and 540,960 is the pad's
    // centre, where the tap lands.
    EXPECT_EQ(Take(), "down:t:Pad:540 up:Pad up:Pad click:true:540,960:1");

    // The data is the callback's own: kept past the notification, it still reads.
    Lua(R"(
        Listener.AddListener(pad, "onPointerEnter", function(go, data) kept = data end)
        kept = nil
    )");
    // `kept` was cleared after the callback was added, so a value in it can only come from this
    // tap. The callbacks of the first tap are still bound and note again, but nothing reads those
    // notes.
    ui.scriptedInput().Tap("ui/Canvas/Pad", NextFrame());
    Play();
    // Three more frames put the read well after the notification has ended, which is what would
    // expose data borrowed from the UI.
    Frames(3);
    EXPECT_EQ(Lua("return kept.position.y").at(0).AsNumber(), 960);
}

// Three adders serve three kinds of data: AddListener for pointer events, AddBaseListener for
// plain ones such as onSelect, AddAxisListener for onMove. A name that does not fit the adder is
// ignored without an error, though the component is still created, and init returns that same one
// each time.
TEST_F(Listener, NamesAreMatchedExactlyAndPerMember) {
    Lua(R"(
        local f = function() note("called") end
        other = GameObject.Find("Canvas/Other")
        -- A name of another member, a capital O, an unknown name: a listener, nothing added.
        Listener.AddListener(other, "onSelect", f)
        Listener.AddListener(other, "OnPointerClick", f)
        Listener.AddBaseListener(other, "onPointerClick", f)
        Listener.AddAxisListener(other, "onSubmit", f)
        l = Listener.init(other)
        assert(l ~= nil and Listener.init(other) == l)
        Listener.AddBaseListener(other, "onSelect", function(go, data) note("select:" .. go.name) end)
        Listener.AddAxisListener(other, "onMove", function(go, data) note("move:" .. data.moveVector.x) end)
    )");
    ui.scriptedInput().Tap("ui/Canvas/Other", NextFrame());
    Play();
    auto* listener = Find("Canvas/Other")->GetComponent<host::EventTriggerListener>();
    ASSERT_NE(listener, nullptr);
    // One callback each from the two matching calls. The four mismatched ones left their `f`
    // nowhere, so the counts of onPointerClick and onSubmit stay at 0.
    EXPECT_EQ(listener->onSelect.Count(), 1u);
    EXPECT_EQ(listener->onMove.Count(), 1u);
    EXPECT_EQ(listener->onPointerClick.Count(), 0u);
    EXPECT_EQ(listener->onSubmit.Count(), 0u);
    // The handlers deliver as the UI does.
    engine::MoveEventData move;
    // Only x is noted, so the callback must produce "move:1".
    move.moveVector = {1, 0};
    listener->OnMove(move);
    engine::EventData select;
    listener->OnSelect(select);
    // onSubmit holds no callback, so this delivery has to pass silently; had AddAxisListener bound
    // `f` to it, "called" would show up below.
    listener->OnSubmit(select);
    std::string taken = Take();
    // The text is searched, not compared whole, so the checks hold whether or not the tap itself
    // also selected the object.
    EXPECT_EQ(taken.find("called"), std::string::npos) << taken;
    EXPECT_NE(taken.find("move:1"), std::string::npos) << taken;
    EXPECT_NE(taken.find("select:Other"), std::string::npos) << taken;
}

// Scripts write += as `l.onDrag = l.onDrag + drag`. The functions are globals because the removal
// runs in a later chunk and must name the very function that was added.
TEST_F(Listener, FieldsTakeAddAndRemoveAndRefuseAssignment) {
    Lua(R"(
        l = Listener.init(pad)
        function drag(go, data) note("drag") end
        function begin(go, data) note("begin") end
        l.onDrag = l.onDrag + drag
        l.onBeginDrag = l.onBeginDrag + begin
    )");
    // The drag goes 100 pixels up from the centre. The pad reaches 150 pixels from its centre, so
    // the pointer stays on it throughout.
    ui.scriptedInput().TimedDrag(glm::vec2(540, 960), glm::vec2(540, 1060), NextFrame(), 0.1);
    Play();
    std::string first = Take();
    // rfind from position 0 is a prefix test. How many "drag" words follow depends on the frames
    // the gesture takes, so only the beginning is fixed.
    EXPECT_EQ(first.rfind("begin drag", 0), 0u) << first;

    // Removing the only drag callback stops the drag calls; the begin callback stays.
    Lua("l.onDrag = l.onDrag - drag");
    ui.scriptedInput().TimedDrag(glm::vec2(540, 960), glm::vec2(540, 1060), NextFrame(), 0.1);
    Play();
    EXPECT_EQ(Take(), "begin");

    for (const char* field : {"onPointerClick", "onMove", "onCancel"}) {
        SCOPED_TRACE(field);
        // Each value is pasted into the chunk as source, so "drag" names the global function. Nil,
        // a function and a number are all refused with the same message, and only the results of +
        // and - are accepted.
        for (const std::string value : {"nil", "drag", "5"}) {
            std::string error = ErrorOf(std::string("l.") + field + " = " + value);
            EXPECT_NE(error.find(std::string("The event 'Cstolua.EventTriggerListener.") + field +
                                 "' can only appear on the left hand side of += or -= when used "
                                 "outside of the type 'Cstolua.EventTriggerListener'"),
                      std::string::npos)
                << error;
        }
    }
    EXPECT_EQ(Find("Canvas/Pad")->GetComponent<host::EventTriggerListener>()->onBeginDrag.Count(),
              1u);
}

// The callback stores its data before it raises, so that the second half can hand a real
// notification to OnPointerClick.
TEST_F(Listener, AScriptErrorReachesWhoeverDelivered) {
    Lua(R"(Listener.AddListener(pad, "onPointerClick", function(go, data) kept = data error("boom") end))");
    ui.scriptedInput().Tap("ui/Canvas/Pad", NextFrame());
    Play();
    // Delivered by the UI, the error ends up in the log, once, with the object's path and the
    // script position, and the frames go on.
    EXPECT_EQ(
        Logged("EventTriggerListener.OnPointerClick failed on 'Canvas/Pad': test.lua:1: boom"), 1u);
    // Called from a script, the handler delivers the same way and the error is the script's.
    std::string error = ErrorOf("Listener.init(pad):OnPointerClick(kept)");
    EXPECT_NE(error.find("boom"), std::string::npos) << error;
}

} // namespace
