#pragma once
// One installed game for the game manager's tests: an android package archive with the shipped
// content archive and any switch files, the built-in dictionary, the local Android activity, an
// engine with the application's directories and the three scenes ("launch", "main", "reload")
// built with every launch screen object, the entry component and the scene components.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/log.h"
#include "host/launch/game_manager.h"
#include "sdk/android/local_activity.h"
#include "tests/common/android_package.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {

struct GameOptions {
    // name -> text, in the package content directory ("developmode.txt").
    std::vector<std::pair<std::string, std::string>> contentFiles;
    bool damagedArchive = false;
    double frameTime = 0.1;
    // The shipped content archive's entries; empty for a small default.
    ZipEntries shipped;
    // Certificate authorities the engine's web requests trust (a loopback content server).
    std::string caFile;
};

class LaunchGame {
public:
    explicit LaunchGame(GameOptions options = {});
    ~LaunchGame();

    // Loads the start scene, as the engine does first.
    void Start();
    void Frames(int count);
    // Steps until the condition holds or `limit` frames have passed; false on the limit.
    template <class F>
    bool StepUntil(F condition, int limit = 200) {
        for (int i = 0; i < limit; ++i) {
            if (condition()) {
                return true;
            }
            engine->Step();
        }
        return condition();
    }

    // The same for conditions that wait on real I/O: frames 5 ms of wall time apart, for at most
    // `seconds` of wall time.
    template <class F>
    bool StepUntilRealtime(F condition, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            engine->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The registered "GameManager", or null.
    host::GameManager* Manager() const;
    bool Logged(std::string_view line) const { return log->Contains(line); }
    std::string DataPath() const { return dir / "persistent/StreamingAssets/"; }
    std::string PersistentPath() const { return dir / "persistent"; }

    TempDir dir{"vantrok-game"};
    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    std::shared_ptr<sdk::LocalActivity> activity;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::AssetSystem> assets;
};

} // namespace vantrok::test
