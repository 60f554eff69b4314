/*
 * Tests a key-value settings store kept in one JSON file, and the application facts an engine
 * takes from its definition. The restart tests write through one store and read through a second
 * one opened on the same path, so a value has to pass through the file to be seen. Another test
 * kills a forked writer at several moments and checks that the file still holds a whole value. The
 * last one builds an engine for each platform profile and reads the static Application calls while
 * that engine lives.
 */
#include <cmath>
#include <csignal>
#include <limits>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

TEST(Settings, KeepKindsAndSurviveARestart) {
    TempDir dir;
    std::string path = engine::JoinPath(dir.Path(), "settings.json");
    {
        engine::SettingsStore store(path);
        store.SetInt("level", 7);
        // A whole-number float is the telling case: 1.0 written as a bare 1, with no record of its
        // kind, would come back as an integer.
        store.SetFloat("volume", 1.0f);
        store.SetString("firebase_token", "abc");
        store.SetString("gone", "x");
        store.DeleteKey("gone");
    }
    engine::SettingsStore reread(path);
    EXPECT_EQ(reread.GetInt("level"), 7);
    EXPECT_FLOAT_EQ(reread.GetFloat("volume"), 1.0f);
    EXPECT_EQ(reread.GetInt("volume", -1), -1); // a float is not an integer
    EXPECT_EQ(reread.GetString("firebase_token"), "abc");
    EXPECT_FALSE(reread.HasKey("gone"));
    EXPECT_EQ(reread.GetString("missing", "fallback"), "fallback");
}

TEST(Settings, FloatsJsonCannotHoldAndWideIntegers) {
    TempDir dir;
    std::string path = engine::JoinPath(dir.Path(), "settings.json");
    const float inf = std::numeric_limits<float>::infinity();
    {
        engine::SettingsStore store(path);
        // JSON has no literal for NaN or the infinities, so they need some other form in the file
        // to come back.
        store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
        store.SetFloat("up", inf);
        store.SetFloat("down", -inf);
    }
    engine::SettingsStore reread(path);
    // NaN is unequal to itself, hence isnan; the 0.0f default makes a lost key fail here.
    EXPECT_TRUE(std::isnan(reread.GetFloat("nan", 0.0f)));
    EXPECT_EQ(reread.GetFloat("up"), inf);
    EXPECT_EQ(reread.GetFloat("down"), -inf);

    // A stored integer no int holds is refused with one line; the other settings stay.
    auto log = std::make_shared<engine::MemoryLogSink>();
    // Installed before the store below opens the file, so a refusal logged during loading is
    // captured.
    engine::ScopedLogSink scoped(log);
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give a believable 1.
    ASSERT_TRUE(engine::WriteFileAtomic(
        path, std::string_view(R"({"wide": {"int": 4294967297}, "level": {"int": 3}})")));
    engine::SettingsStore wide(path);
    EXPECT_FALSE(wide.HasKey("wide"));
    EXPECT_EQ(wide.GetInt("level"), 3);
    EXPECT_TRUE(log->Contains("Failed to read setting 'wide' of '" + path +
                              "': 4294967297 is beyond a 32-bit integer."))
        << testing::PrintToString(log->Lines());
}

TEST(Settings, AnyBytesInStringsSurviveARestart) {
    TempDir dir;
    std::string path = engine::JoinPath(dir.Path(), "settings.json");
    // The length 6 counts a, 0xff, 0xfe, NUL, b and newline; without it the string would end at
    // the NUL.
    const std::string binary("a\xff\xfe\0b\n", 6);
    const std::string text = "第一关\nline\ttab \"quoted\"";
    {
        engine::SettingsStore store(path);
        store.SetString("blob", binary);
        store.SetString("text", text);
        // A lone 0xc3 makes this key invalid UTF-8; it must not keep the other entries from
        // loading.
        store.SetString(std::string("bad\xc3key", 7), "v");
        store.SetInt("after", 5);
    }
    engine::SettingsStore reread(path);
    EXPECT_EQ(reread.GetString("blob"), binary);
    EXPECT_EQ(reread.GetString("text"), text);
    EXPECT_EQ(reread.GetInt("after"), 5);
}

TEST(Settings, ACorruptFileStartsEmpty) {
    TempDir dir;
    std::string path = engine::JoinPath(dir.Path(), "settings.json");
    ASSERT_TRUE(engine::WriteFileAtomic(path, std::string_view("{\"level\": {\"int\": 3")));
    engine::SettingsStore store(path);
    EXPECT_FALSE(store.HasKey("level"));
    store.SetInt("level", 4);
    // The first store is still open here, so SetInt must have reached the file by the time it
    // returned.
    EXPECT_EQ(engine::SettingsStore(path).GetInt("level"), 4);
}

TEST(Settings, AKillDuringWritesLeavesAWholeValue) {
    TempDir dir;
    std::string path = engine::JoinPath(dir.Path(), "settings.json");
    const std::string padding(200 * 1024, 'p'); // large enough that a write takes a while
    // The rounds share one path, so a later child may start from a value that an earlier one left.
    for (int delayMs : {1, 3, 7, 15}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            engine::SettingsStore store(path);
            for (int i = 0; i < 100000; ++i) {
                store.SetString("value", std::to_string(i) + ":" + padding);
            }
            // Leaves without the parent's exit handlers, and keeps the child out of the checks
            // below.
            _exit(0);
        }
        usleep(delayMs * 1000);
        kill(child, SIGKILL);
        int status = 0;
        // Reaps the child, so it has surely stopped before the file is opened.
        waitpid(child, &status, 0);
        engine::SettingsStore store(path);
        if (!store.HasKey("value")) {
            continue; // killed before the first write finished: the old (empty) state
        }
        std::string value = store.GetString("value");
        // The counter is digits only, so the first colon ends it and all 204800 padding bytes must
        // follow.
        size_t colon = value.find(':');
        ASSERT_NE(colon, std::string::npos);
        EXPECT_EQ(value.substr(colon + 1), padding) << "after " << delayMs << " ms";
    }
}

TEST(Application, FactsFollowTheProfile) {
    struct Case {
        engine::PlatformProfile profile;
        const char* streamingAssets;
        bool editor;
    };
    const Case cases[] = {
        {engine::PlatformProfile::Android, "jar:file:///pkg/demo.apk!/assets", false},
        {engine::PlatformProfile::OsxEditor, "/pkg/demo.apk/StreamingAssets", true},
        {engine::PlatformProfile::Linux, "/pkg/demo.apk/StreamingAssets", false},
    };
    for (const Case& c : cases) {
        engine::EngineDef def;
        def.app.platform = c.profile;
        def.app.dataPath = "/pkg/demo.apk";
        // One opened URL in each round shows that the list does not carry over from the engine
        // before.
        engine::Engine engine(def);
        EXPECT_EQ(engine::Application::streamingAssetsPath(), c.streamingAssets);
        EXPECT_EQ(engine::Application::isEditor(), c.editor);
        engine::Application::OpenURL("https://example.invalid/page");
        EXPECT_EQ(engine::Application::OpenedURLs().size(), 1u);
    }
    EXPECT_EQ(engine::ParsePlatformProfile("windows-editor"),
              engine::PlatformProfile::WindowsEditor);
    EXPECT_FALSE(engine::ParsePlatformProfile("amiga"));
}

} // namespace
} // namespace vantrok::test
