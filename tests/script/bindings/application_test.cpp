/*
 * Drives the screen settings and the stored preferences from one script and checks what it reads
 * back, with the preferences joined into a single string.
 */
#include "tests/script/bindings/engine_scene_fixture.h"

namespace script_test {
namespace {

using ApplicationBindings = EngineSceneTest;

TEST_F(ApplicationBindings, ScreenAndSettings) {
    auto r = Run(R"(
        local size = Screen.width .. "x" .. Screen.height
        Screen.sleepTimeout = SleepTimeout.NeverSleep
        Screen.SetResolution(720, 1280)
        PlayerPrefs.SetInt("level", 7)
        PlayerPrefs.SetFloat("volume", 0.5)
        PlayerPrefs.SetString("firebase_token", "tok")
        local read = {PlayerPrefs.GetInt("level"), PlayerPrefs.GetFloat("volume"),
                      PlayerPrefs.GetString("firebase_token"), PlayerPrefs.GetInt("missing", 3),
                      PlayerPrefs.GetString("missing", "none"), tostring(PlayerPrefs.HasKey("level"))}
        PlayerPrefs.DeleteKey("level")
        read[#read + 1] = tostring(PlayerPrefs.HasKey("level"))
        PlayerPrefs.DeleteAll()
        read[#read + 1] = tostring(PlayerPrefs.HasKey("volume"))
        return size, Screen.width .. "x" .. Screen.height, Screen.sleepTimeout,
               table.concat(read, " ")
    )");
    // Read before SetResolution, so this is the size the script started with.
    EXPECT_EQ(r.at(0).AsString(), "1080x1920");
    EXPECT_EQ(r.at(1).AsString(), "720x1280");
    EXPECT_EQ(r.at(2).AsNumber(), -1);
    // `missing` yields the defaults 3 and none. The last three words are HasKey for `level` before
    // and after DeleteKey, then for `volume` after DeleteAll.
    EXPECT_EQ(r.at(3).AsString(), "7 0.5 tok 3 none true false false");
}

} // namespace
} // namespace script_test
