/*
 * Runs the built host program as a separate process and judges it by its exit code, its error
 * output and the files it leaves behind. Successful runs cover the built-in scene, timed
 * screenshots, the script API dump and a package in directory form; failing runs have to exit with
 * a nonzero code, and most are also checked for their message. Each test works in a temporary
 * directory, and the tests share no state, only the helper that puts the program's path before the
 * arguments.
 */
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

// The arguments are taken by value, so the path is inserted into the function's own copy; the
// program has to come first because RunProcess gets the whole command as one list.
std::vector<std::string> Host(std::vector<std::string> args) {
    args.insert(args.begin(), BuiltProgram("app/vantrok-host"));
    return args;
}

TEST(HostCli, RunsTheBuiltInSceneForTheGivenTimeAndLogsToAFile) {
    TempDir dir;
    std::string log = (dir / "host.log");
    ProcessResult run =
        RunProcess(Host({"--headless", "--fixed-dt", "0.1", "--seconds", "3", "--persistent",
                         (dir / "p"), "--cache", (dir / "c"), "--log-file", log}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto text = engine::ReadFileText(log);
    ASSERT_TRUE(text);
    // Level and message are separated by a tab, which is part of the match.
    EXPECT_NE(
        text->find("info\tVantrok is running the built-in scene 'Boot' on the android profile."),
        std::string::npos)
        << *text;
    // At 0.1 s a frame, 2 s of game time are 20 steps, and the expected line names frame 21. The
    // run lasts 3 s, so the line is due well before the end.
    EXPECT_NE(text->find("info\tBuilt-in scene: 2 s of game time, frame 21."), std::string::npos)
        << *text;
}

TEST(HostCli, SavesAFrameAtEachGivenTimeAndFailsWhenOneCannotBeWritten) {
    TempDir dir;
    const std::string late = dir / "late.png";
    const std::string early = dir / "early.png";
    // The later time is given first, so the options need not be in order of time.
    ProcessResult run =
        RunProcess(Host({"--headless", "--fixed-dt", "0.1", "--seconds", "2", "--persistent",
                         (dir / "p"), "--cache", (dir / "c"), "--screenshot-at", "1.5=" + late,
                         "--screenshot-at", "0.5=" + early}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& file : {early, late}) {
        auto bytes = engine::ReadFileBytes(file);
        ASSERT_TRUE(bytes) << file;
        // A PNG starts with an 8-byte signature, so a longer file holds more than that, and the
        // range read below lies inside it.
        ASSERT_GT(bytes->size(), 8u);
        // The letters PNG are bytes 1 to 3 of the signature; byte 0 is not a text character.
        EXPECT_EQ(std::string(bytes->begin() + 1, bytes->begin() + 4), "PNG") << file;
    }

    // The parent directories of this file don't exist, so the frame at 0.2 s can't be saved, and
    // the exit code has to show it although the scene itself runs.
    run = RunProcess(
        Host({"--headless", "--fixed-dt", "0.1", "--seconds", "1", "--persistent", (dir / "p"),
              "--cache", (dir / "c"), "--screenshot-at", "0.2=" + (dir / "missing/dir/shot.png")}));
    EXPECT_NE(run.exitCode, 0) << "a frame that could not be saved is a failure";
}

TEST(HostCli, DumpsTheScriptApiAsLuaAnnotations) {
    TempDir dir;
    std::string api = dir / "api.lua";
    ProcessResult run = RunProcess(Host({"--dump-script-api", api}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto text = engine::ReadFileText(api);
    ASSERT_TRUE(text);
    // Looks for samples of the dump, in no particular order, so additions to the API don't break
    // the test.
    for (const char* expected : {"---@class GameObject", "---@class AndroidPlugins",
                                 "function AndroidPlugins.checkObbFile() end", "ResourceManager",
                                 "---@class Cstolua.FormatMoney", "---@class Cstolua.FBController",
                                 "GooglePlaySDK", "---@class TestManager"}) {
        EXPECT_NE(text->find(expected), std::string::npos) << expected;
    }
}

TEST(HostCli, BadArgumentsFailWithOneLine) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The messages are matched as parts of the error output, which lets them leave out the
    // temporary paths. The dir.Write calls run while this array is built, so both scenario files
    // exist before the first host starts.
    const Case cases[] = {
        {{"--tap", "Canvas/Button"},
         "Failed to parse tap 'Canvas/Button': expected SCENE/PATH@SECONDS."},
        {{"--press", "Canvas/Button@1"},
         "Failed to parse press 'Canvas/Button@1': expected SECONDS+DURATION after '@'."},
        {{"--drag", "1,2>3@0+1"}, "Failed to parse drag '1,2>3@0+1': the end is not a point X,Y."},
        {{"--platform", "amiga"}, "--platform"},
        {{"--package", (dir / "missing")}, "Failed to open package"},
        {{"--store", (dir / "missing.json")}, "Failed to open '"},
        {{"--store", dir.Write("store.json", R"({"products": {}})")},
         "Failed to read the store scenario '"},
        {{"--pause-at", "3"}, "--pause-at '3' is not SECONDS+DURATION"},
        {{"--pause-at", "3+x"}, "--pause-at '3+x' is not SECONDS+DURATION"},
        {{"--pause-at", "-1+2"}, "--pause-at '-1+2' is not SECONDS+DURATION"},
        {{"--screenshot-at", "2"}, "--screenshot-at '2' is not SECONDS=FILE"},
        {{"--screenshot-at", "x=a.png"}, "--screenshot-at 'x=a.png' is not SECONDS=FILE"},
        {{"--screenshot-at", "1="}, "--screenshot-at '1=' is not SECONDS=FILE"},
        {{"--download-floor", "1024"}, "--download-floor '1024' is not BYTES/SECONDS"},
        {{"--download-floor", "1k/30"}, "--download-floor '1k/30' is not BYTES/SECONDS"},
        {{"--services", (dir / "missing.json")}, "Failed to read the services scenario '"},
        {{"--services", dir.Write("services.json", R"({"push": {"token": 5}})")},
         "services.json': field 'push.token' is a number, expected a string."},
    };
    // EXPECT lets the loop go on after a failing case, so one run of the test reports every case
    // that is wrong.
    for (const Case& c : cases) {
        ProcessResult run = RunProcess(Host(c.args));
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(HostCli, RunsAPackageInDirectoryForm) {
    TempDir dir;
    std::string package = (dir / "pkg");
    // Creates the package directory along with the scenes directory inside it.
    ASSERT_TRUE(engine::CreateDirectories(package + "/scenes"));
    ASSERT_TRUE(engine::WriteFileAtomic(
        package + "/package.json",
        std::string_view(R"({"identifier": "com.example.tiny", "version": "2.0.0", "versionCode": 3,
                             "startScene": "Tiny", "scenes": ["Tiny"]})")));
    // The file name is the scene's name from package.json, Tiny, followed by .scene.json.
    ASSERT_TRUE(engine::WriteFileAtomic(package + "/scenes/Tiny.scene.json",
                                        std::string_view(R"({"objects": [{"name": "Only"}]})")));
    ProcessResult run =
        RunProcess(Host({"--headless", "--platform", "linux", "--package", package, "--fixed-dt",
                         "0.1", "--frames", "3", "--persistent", (dir / "p")}));
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // Only the scene changes between the two runs, so the failure comes from the unknown component
    // type: it has to stop the run with a message that names the file, the object and the type,
    // rather than be skipped.
    ASSERT_TRUE(engine::WriteFileAtomic(package + "/scenes/Tiny.scene.json",
                                        std::string_view(R"({"objects": [{"name": "Only",
                                        "components": [{"type": "Nope"}]}]})")));
    run = RunProcess(Host({"--headless", "--platform", "linux", "--package", package, "--frames",
                           "3", "--persistent", (dir / "p")}));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("Failed to load scene file 'Tiny.scene.json': object 'Only': unknown "
                           "component type 'Nope'."),
              std::string::npos)
        << run.err;
}

} // namespace
} // namespace vantrok::test
