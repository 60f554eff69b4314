#pragma once
// The command line of vantrok-host. Every way a test or a user drives the host is a flag here.

#include <optional>
#include <string>
#include <vector>

#include "engine/input/scripted_input.h"

namespace app {

struct Tap {
    std::string path; // "Scene/Object/Path" or "Object/Path"
    double seconds = 0;
};

// A stay in the background: at `at` seconds of frame time, for `duration` seconds.
struct Pause {
    double at = 0;
    double duration = 0;
};

// A frame saved as PNG: the first whose frame time reaches `at` seconds.
struct Shot {
    double at = 0;
    std::string file;
};

struct HostOptions {
    std::string package;
    std::string persistent;
    std::string cache;
    std::string platform = "android";
    std::string network = "wifi";
    bool headless = false;
    double fixedDt = 0;
    long long frames = -1;
    double seconds = -1;
    bool untilScripts = false;
    std::string caFile;
    long downloadFloorBytesPerSecond = 1024;
    double downloadFloorSeconds = 30;
    std::string logFile;
    std::vector<Tap> taps;
    std::vector<engine::PressArgument> presses;
    std::vector<engine::DragArgument> drags;
    std::string screenshot;
    std::vector<Shot> shots; // in the order of their times
    std::string dumpScriptApi;
    std::string runLua;
    std::string store;
    std::vector<std::string> luaPaths;
    std::vector<std::string> luaArgs;
    std::string services; // the services scenario file; empty for the default answers
    std::vector<Pause> pauses;
};

// Parses argv. Returns nullopt after printing help or an error; *exitCode says which.
std::optional<HostOptions> ParseHostOptions(int argc, char** argv, int* exitCode);

} // namespace app
