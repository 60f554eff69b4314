// The application's state as a phone has it: focus and pause notices from a run's stays in the
// background and from the window's events, the system language by name, the network
// interfaces' hardware addresses, and the text clipboard without a window.

#include <cstdlib>
#include <optional>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/input/clipboard.h"
#include "engine/input/sdl_input.h"
#include "engine/net/network_interfaces.h"
#include "tests/engine/core_fixture.h"

namespace vantrok::test {
namespace {

using engine::SystemLanguage;

// Frames ("r.Update") and notices in one log.
struct Notices : Recorder {
    // These entries carry no "r." prefix, so the filter in the first test, which drops the other
    // recorded hooks, leaves them in.
    void OnApplicationFocus(bool focused) override { log->push_back(focused ? "focus" : "blur"); }
    void OnApplicationPause(bool paused) override { log->push_back(paused ? "pause" : "resume"); }
};

// The log shows where the stays fall between frames, and the two clocks show which time counts
// them.
TEST(ApplicationState, ARunStaysInTheBackgroundWithoutFramesAndComesBack) {
    HookLog log; // outlives the behaviour, which logs its destruction
    SteppedEngine fixture(0.1);
    auto notices = std::make_unique<Notices>();
    notices->log = &log;
    engine::GameObject::Create("N")->AddComponent(std::move(notices));

    engine::RunLimits limits;
    limits.frames = 4;
    limits.paced = false;
    // Both stays are due at 0.2 s, after two frames of 0.1 s. They run one after the other with no
    // frame between them, as game time does not move on while away.
    limits.backgrounds = {{.at = 0.2, .duration = 30}, {.at = 0.2, .duration = 1}};
    fixture.engine.Run(limits);
    // Keeps the updates and the notices; other hooks the recorder logs would only clutter the
    // comparison.
    std::erase_if(log, [](const std::string& entry) {
        return entry.starts_with("r.") && entry != "r.Update";
    });
    // Going away, focus is lost before the pause; coming back, the resume precedes the focus. Each
    // stay sends its own full set of four.
    EXPECT_EQ(log, (std::vector<std::string>{"r.Update", "r.Update", "blur", "pause", "resume",
                                             "focus", "blur", "pause", "resume", "focus",
                                             "r.Update", "r.Update"}));
    // Game time took no part in the stay; the real-time clock did.
    EXPECT_NEAR(engine::Time::unscaledTime(), 0.4, 1e-9);
    // 4 frames of 0.1 s plus stays of 30 s and 1 s make 31.4 s. The run is not paced, so these are
    // stepped seconds and the test does not wait for them.
    EXPECT_NEAR(engine::Time::realtimeSinceStartup(), 31.4, 1e-9);
    EXPECT_FALSE(fixture.engine.IsPaused());
    EXPECT_TRUE(fixture.engine.IsFocused());

    // A state it is already in sends nothing again.
    log.clear();
    // Focus is already held, so this sends nothing, and neither does the second pause below.
    // Entering the foreground then sends just the resume, because the focus was never lost.
    fixture.engine.SetFocused(true);
    fixture.engine.SetPaused(true);
    fixture.engine.SetPaused(true);
    fixture.engine.EnterForeground();
    EXPECT_EQ(log, (std::vector<std::string>{"pause", "resume"}));
}

// The events are pushed into SDL's queue by hand, so the test needs the events subsystem but no
// window.
TEST(ApplicationState, TheWindowsFocusAndMinimizeBecomeNotices) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // Events left in the queue from starting SDL or from an earlier test would add notices of
    // their own.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // RESTORED comes twice on purpose: the first ends the minimize, the second has none to end and
    // must give no notice. Five events therefore make four notices.
    for (Uint8 event :
         {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
          SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_FOCUS_GAINED}) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative
        // number on error.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    engine::Input input;
    engine::SdlInputSource source;
    EXPECT_TRUE(source.Poll(input, {540, 960}, {1080, 1920}));
    std::vector<std::string> notices;
    for (const auto& notice : source.TakeNotices()) {
        bool focus = notice.kind == engine::SdlInputSource::Notice::Kind::Focus;
        notices.push_back(std::string(focus ? "focus " : "pause ") + (notice.value ? "on" : "off"));
    }
    // A restore that follows no minimize (a maximized window's) is no return.
    EXPECT_EQ(notices,
              (std::vector<std::string>{"focus off", "pause on", "pause off", "focus on"}));
    // Taking the notices also empties the list, so a second call does not deliver them again.
    EXPECT_TRUE(source.TakeNotices().empty());
    // Balances the init at the top; SDL counts these per subsystem.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(ApplicationState, SystemLanguageFromTheLocaleName) {
    // Encodings such as ".UTF-8" and modifiers such as "@latin" do not affect the result, and for
    // most languages neither does the region. Chinese is the exception: CN and SG give simplified,
    // TW, HK and the script tag Hant give traditional, and "zh" alone stays plain Chinese. A
    // hyphen separates as well as an underscore. Names of no known language, such as "C", give
    // Unknown.
    const std::pair<const char*, SystemLanguage> cases[] = {
        {"en_US.UTF-8", SystemLanguage::English},
        {"zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
        {"zh_SG", SystemLanguage::ChineseSimplified},
        {"zh_TW.Big5", SystemLanguage::ChineseTraditional},
        {"zh_HK", SystemLanguage::ChineseTraditional},
        {"zh-Hant", SystemLanguage::ChineseTraditional},
        {"zh", SystemLanguage::Chinese},
        {"pt_BR", SystemLanguage::Portuguese},
        {"sr_RS@latin", SystemLanguage::SerboCroatian},
        {"nb_NO.UTF-8", SystemLanguage::Norwegian},
        {"vi_VN", SystemLanguage::Vietnamese},
        {"de", SystemLanguage::German},
        {"C", SystemLanguage::Unknown},
        {"POSIX", SystemLanguage::Unknown},
        {"", SystemLanguage::Unknown},
        {"tlh_XX", SystemLanguage::Unknown},
    };
    for (const auto& [locale, language] : cases) {
        EXPECT_EQ(engine::SystemLanguageFromLocale(locale), language) << locale;
    }
    EXPECT_EQ(engine::ToString(SystemLanguage::ChineseSimplified), "ChineseSimplified");
    EXPECT_EQ(engine::ToString(SystemLanguage::English), "English");
    EXPECT_EQ(engine::ToString(SystemLanguage::Unknown), "Unknown");
}

TEST(ApplicationState, TheFirstPhysicalAddressSkipsLoopbackInterfaces) {
    using engine::NetworkInterface;
    const NetworkInterface loopback{"lo", true, {0, 0, 0, 0, 0, 0}};
    // The expected text is the bytes in upper-case hex, two digits each and without separators:
    // 0x0a becomes "0A".
    const NetworkInterface wired{"eth0", false, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}};
    const NetworkInterface tunnel{"tun0", false, {}};
    // Loopback interfaces are passed over wherever they stand in the list. The last case shows
    // that the first other interface decides: the tunnel is given no address, and the search does
    // not go on to the wired one behind it.
    const std::pair<std::vector<NetworkInterface>, const char*> cases[] = {
        {{}, ""},
        {{loopback}, ""},
        {{loopback, wired}, "0A1B2C3D4E5F"},
        {{wired, loopback}, "0A1B2C3D4E5F"},
        {{loopback, tunnel, wired}, ""},
    };
    for (const auto& [interfaces, address] : cases) {
        EXPECT_EQ(engine::FirstPhysicalAddress(interfaces), address) << interfaces.size();
    }
    // This machine's list has a loopback interface with the loopback flag.
    std::vector<NetworkInterface> listed = engine::ListNetworkInterfaces();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [](const NetworkInterface& i) { return i.loopback; }));
}

TEST(ApplicationState, WithoutAWindowTheClipboardIsTheProcesssOwn) {
    // A precondition of the check below, which is about the clipboard used while SDL's video
    // subsystem is not running. A test that left video on in this process would stop this one
    // here.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // The text mixes Chinese and ASCII characters, so multi-byte UTF-8 has to come back unchanged
    // too.
    engine::Clipboard::SetText("邀请码 A1B2");
    EXPECT_EQ(engine::Clipboard::Text(), "邀请码 A1B2");
}

} // namespace
} // namespace vantrok::test
