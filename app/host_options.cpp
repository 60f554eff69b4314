#include "app/host_options.h"

#include <algorithm>
#include <cstdio>

#include <CLI/CLI.hpp>

namespace app {

std::optional<HostOptions> ParseHostOptions(int argc, char** argv, int* exitCode) {
    HostOptions options;
    std::vector<std::string> taps;
    std::vector<std::string> presses;
    std::vector<std::string> drags;
    std::vector<std::string> pauses;
    std::vector<std::string> shots;
    CLI::App cli{"vantrok-host: runs a Vantrok game package."};
    cli.add_option("--package", options.package, "Package to run: a folder or an archive");
    cli.add_option("--persistent", options.persistent, "Persistent data directory");
    cli.add_option("--cache", options.cache, "Temporary cache directory");
    cli.add_option("--platform", options.platform, "Platform profile")
        ->check(CLI::IsMember({"android", "ios", "osx-editor", "windows-editor", "linux"}));
    cli.add_option("--network", options.network, "Network reachability")
        ->check(CLI::IsMember({"none", "wifi", "mobile"}));
    cli.add_flag("--headless", options.headless, "Run without a window");
    cli.add_option("--fixed-dt", options.fixedDt,
                   "Every frame is exactly this many seconds (unpaced); 0 follows the wall clock")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--frames", options.frames, "Stop after this many frames");
    cli.add_option("--seconds", options.seconds, "Stop after this many seconds of frame time");
    cli.add_flag("--until-scripts", options.untilScripts,
                 "Stop once the scripts' Main has run and the launch is over");
    cli.add_option("--ca-file", options.caFile,
                   "PEM file of extra trusted certificate authorities");
    std::string floor;
    cli.add_option("--download-floor", floor,
                   "Fail a web transfer that moves fewer than BYTES a second on average over "
                   "SECONDS as timed out: BYTES/SECONDS (default 1024/30; 0 seconds for none)");
    cli.add_option("--log-file", options.logFile, "Write the log here: level, a tab, the text");
    cli.add_option("--tap", taps,
                   "Tap the centre of an object at SECONDS of frame time: SCENE/PATH@SECONDS "
                   "(repeatable)");
    cli.add_option("--press", presses,
                   "Press the centre of an object at SECONDS of frame time and hold it for "
                   "DURATION seconds: SCENE/PATH@SECONDS+DURATION (repeatable)");
    cli.add_option("--drag", drags,
                   "Drag from screen point X1,Y1 to X2,Y2 (pixels, origin bottom left), "
                   "starting at SECONDS of frame time and taking DURATION seconds (four frames "
                   "of moves at least): "
                   "X1,Y1>X2,Y2@SECONDS+DURATION (repeatable)");
    cli.add_option("--screenshot", options.screenshot, "Save the last frame as PNG");
    cli.add_option("--screenshot-at", shots,
                   "Save the first frame at SECONDS of frame time as PNG: SECONDS=FILE "
                   "(repeatable)");
    cli.add_option("--dump-script-api", options.dumpScriptApi,
                   "Write the script API as Lua annotations and exit");
    cli.add_option("--run-lua", options.runLua,
                   "Run one Lua file with every script-facing class bound, without the launch: "
                   "a script test runner (exit status 1 after any script error)");
    cli.add_option("--lua-path", options.luaPaths,
                   "With --run-lua: a folder to search for modules after the file's own "
                   "(repeatable)");
    cli.add_option("args", options.luaArgs,
                   "With --run-lua: the file's arguments (its `arg` and `...`), after --");
    cli.add_option("--store", options.store,
                   "Sell through the local store of this scenario file (docs/formats.md); "
                   "without it, purchasing is unavailable");
    cli.add_option("--services", options.services,
                   "Answer as this services scenario file says (docs/formats.md): Facebook, push "
                   "messaging, Play Games and the device facts");
    cli.add_option("--pause-at", pauses,
                   "Send the application to the background at SECONDS of frame time for DURATION "
                   "seconds: SECONDS+DURATION (repeatable)");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        *exitCode = cli.exit(error);
        return std::nullopt;
    }
    // The scripted input's own readers, so that a flag and a test read the same text.
    auto refuse = [&](const std::string& error) {
        std::fprintf(stderr, "vantrok-host: %s\n", error.c_str());
        *exitCode = 2;
        return std::nullopt;
    };
    for (const std::string& tap : taps) {
        auto parsed = engine::ParseTapArgument(tap);
        if (!parsed) {
            return refuse(parsed.error());
        }
        options.taps.push_back({parsed->first, parsed->second});
    }
    for (const std::string& press : presses) {
        auto parsed = engine::ParsePressArgument(press);
        if (!parsed) {
            return refuse(parsed.error());
        }
        options.presses.push_back(*parsed);
    }
    for (const std::string& drag : drags) {
        auto parsed = engine::ParseDragArgument(drag);
        if (!parsed) {
            return refuse(parsed.error());
        }
        options.drags.push_back(*parsed);
    }
    for (const std::string& shot : shots) {
        const size_t equals = shot.find('=');
        Shot parsed;
        try {
            if (equals == std::string::npos || equals == 0 || equals + 1 == shot.size()) {
                throw std::invalid_argument("no =");
            }
            size_t used = 0;
            parsed.at = std::stod(shot.substr(0, equals), &used);
            if (used != equals || !(parsed.at >= 0)) {
                throw std::invalid_argument("not a time");
            }
            parsed.file = shot.substr(equals + 1);
        } catch (const std::exception&) {
            std::fprintf(stderr, "vantrok-host: --screenshot-at '%s' is not SECONDS=FILE\n",
                         shot.c_str());
            *exitCode = 2;
            return std::nullopt;
        }
        options.shots.push_back(parsed);
    }
    std::stable_sort(options.shots.begin(), options.shots.end(),
                     [](const Shot& a, const Shot& b) { return a.at < b.at; });
    for (const std::string& pause : pauses) {
        size_t plus = pause.find('+');
        Pause parsed;
        try {
            if (plus == std::string::npos || plus == 0) {
                throw std::invalid_argument("no +");
            }
            size_t used = 0;
            parsed.at = std::stod(pause.substr(0, plus), &used);
            if (used != plus) {
                throw std::invalid_argument("trailing text");
            }
            parsed.duration = std::stod(pause.substr(plus + 1), &used);
            if (used != pause.size() - plus - 1 || parsed.at < 0 || parsed.duration < 0) {
                throw std::invalid_argument("trailing text");
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "vantrok-host: --pause-at '%s' is not SECONDS+DURATION\n",
                         pause.c_str());
            *exitCode = 2;
            return std::nullopt;
        }
        options.pauses.push_back(parsed);
    }
    if (!floor.empty()) {
        size_t slash = floor.find('/');
        try {
            if (slash == std::string::npos || slash == 0) {
                throw std::invalid_argument("no /");
            }
            size_t used = 0;
            options.downloadFloorBytesPerSecond = std::stol(floor.substr(0, slash), &used);
            if (used != slash) {
                throw std::invalid_argument("trailing text");
            }
            options.downloadFloorSeconds = std::stod(floor.substr(slash + 1), &used);
            if (used != floor.size() - slash - 1 || options.downloadFloorBytesPerSecond < 0 ||
                options.downloadFloorSeconds < 0) {
                throw std::invalid_argument("trailing text");
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "vantrok-host: --download-floor '%s' is not BYTES/SECONDS\n",
                         floor.c_str());
            *exitCode = 2;
            return std::nullopt;
        }
    }
    std::sort(options.pauses.begin(), options.pauses.end(),
              [](const Pause& a, const Pause& b) { return a.at < b.at; });
    *exitCode = 0;
    return options;
}

} // namespace app
