// The application's state as a phone has it: focus and pause notices from a run's stays in the
// background, and the system language by name.

#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::SystemLanguage;

// Frames ("r.Update") and notices in one log.
struct Notices : Recorder {
    void OnApplicationFocus(bool focused) override { log->push_back(focused ? "focus" : "blur"); }
    void OnApplicationPause(bool paused) override { log->push_back(paused ? "pause" : "resume"); }
};

TEST(Application, ARunStaysInTheBackgroundWithoutFramesAndComesBack) {
    HookLog log; // outlives the behaviour, which logs its destruction
    SteppedEngine fixture(0.1);
    auto notices = std::make_unique<Notices>();
    notices->log = &log;
    engine::GameObject::Create("N")->AddComponent(std::move(notices));

    engine::RunLimits limits;
    limits.frames = 4;
    limits.paced = false;
    limits.backgrounds = {{.at = 0.2, .duration = 30}, {.at = 0.2, .duration = 1}};
    fixture.engine.Run(limits);
    std::erase_if(log, [](const std::string& entry) {
        return entry.starts_with("r.") && entry != "r.Update";
    });
    EXPECT_EQ(log, (std::vector<std::string>{"r.Update", "r.Update", "blur", "pause", "resume",
                                             "focus", "blur", "pause", "resume", "focus",
                                             "r.Update", "r.Update"}));
    // Game time took no part in the stay; the real-time clock did.
    EXPECT_NEAR(engine::Time::unscaledTime(), 0.4, 1e-9);
    EXPECT_NEAR(engine::Time::realtimeSinceStartup(), 31.4, 1e-9);
    EXPECT_FALSE(fixture.engine.IsPaused());
    EXPECT_TRUE(fixture.engine.IsFocused());

    // A state it is already in sends nothing again.
    log.clear();
    fixture.engine.SetFocused(true);
    fixture.engine.SetPaused(true);
    fixture.engine.SetPaused(true);
    fixture.engine.EnterForeground();
    EXPECT_EQ(log, (std::vector<std::string>{"pause", "resume"}));
}

TEST(Application, SystemLanguageFromTheLocaleName) {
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

} // namespace
} // namespace vantrok::test
