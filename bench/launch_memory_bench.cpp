// Peak resident memory of the launch path over the idle host, each measured in a fresh child
// process from the resident size just before the work (bench/peak_memory.h), repetitions
// interleaved, medians reported:
//   - the Android layer's extraction of a 200 MiB shipped archive read in place from the package
//     (VANTROK_BENCH_EXTRACT_MIB), beside libarchive's bsdtar extracting the same archive as a
//     peer (its whole peak: it is a program of its own);
//   - an update step from a downloaded patch archive of about 100 MiB (VANTROK_BENCH_PATCH_MIB):
//     large new files and a delta of a large file.
// Goal: each under the idle host plus 32 MiB.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_util.h"
#include "bench/peak_memory.h"
#include "bench/quiet_launch_view.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/registry.h"
#include "engine/files/file_util.h"
#include "engine/zip/zip_writer.h"
#include "host/core/app_const.h"
#include "host/launch/launch_stages.h"
#include "host/launch/launch_view.h"
#include "sdk/android/local_activity.h"
#include "tools/publish/publisher.h"

namespace {

using namespace vantrok::bench;

// Writes a package and a published patch into a scratch directory, then passes three measuring
// lambdas to InterleavedMedians and prints the peaks it returns. The two in-process measurements
// each split into a preparation and the work itself. What the preparation creates is held by the
// enclosing lambda, so it is still alive when the work uses it. Owner adds nothing to Behaviour;
// it is the component that the update step's view is built on and its coroutine is started from.
class Owner : public engine::Behaviour {
    VANTROK_OBJECT(Owner, engine::Behaviour)
};

VANTROK_REGISTER_TYPE(Owner) {}

// Bytes that hardly deflate, so that an archive is as large as its content; written in pieces
// so that the bench holds none whole.
void WriteContent(std::mt19937_64& random, const std::string& path, size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string piece(64 * 1024, '\0');
    for (size_t done = 0; done < size; done += piece.size()) {
        // Each random word fills 8 bytes. The piece size, 65,536, is a multiple of 8, so the last
        // copy ends exactly at the end of the piece.
        for (size_t i = 0; i < piece.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(&piece[i], &word, 8);
        }
        // The last piece is cut to what is left: a size of 100,000 writes 65,536 bytes and then
        // 34,464.
        out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - done)));
    }
}

} // namespace

int main() {
    const long extractMib = EnvNumber("VANTROK_BENCH_EXTRACT_MIB", 200);
    const long patchMib = EnvNumber("VANTROK_BENCH_PATCH_MIB", 100);
    const int runs = static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 3));
    ScratchDir scratch("launch-memory-bench");
    const std::string root = scratch.Path();
    // The fixed seed gives the same content on every run. One generator serves all the files, so
    // their contents differ from each other.
    std::mt19937_64 random(20261226);

    // The package: its shipped archive of 200 files, stored in the package archive.
    const std::string tree = root + "/tree";
    for (long i = 0; i < 200; ++i) {
        // Multiplied before it is divided, so that sizes below 200 MiB do not round down to 0: 200
        // MiB gives files of 1,048,576 bytes, 100 MiB files of 524,288.
        WriteContent(random, fmt::format("{}/bundles/asset{:03}.vantrok", tree, i),
                     static_cast<size_t>(extractMib) * (1 << 20) / 200);
    }
    const std::string shipped = root + "/StreamingAssets.zip";
    // Run from inside the tree, so that entry names start at bundles/ and not at the scratch
    // directory.
    Shell(fmt::format("cd '{}' && zip -q -r '{}' .", tree, shipped));
    std::filesystem::remove_all(tree);
    const std::string package = root + "/package.apk";
    {
        engine::ZipWriter zip(package);
        (void)zip.AddBytes("package.json",
                           std::string_view(R"({"identifier": "com.quorvane.demo", )"
                                            R"("versionCode": 42})"));
        (void)zip.AddFile("assets/StreamingAssets.zip", shipped, engine::ZipMethod::Stored);
        if (auto status = zip.Commit(); !status) {
            fmt::print(stderr, "{}\n", status.error());
            return 1;
        }
    }

    // The patch: new files and one large modified file.
    const std::string previous = root + "/previous";
    const std::string next = root + "/next";
    // A third of the patch size, for each of three new files: 100 MiB gives 34,952,533 bytes
    // apiece. The map has the same size but should add only its delta.
    const size_t big = static_cast<size_t>(patchMib) * (1 << 20) / 3;
    WriteContent(random, previous + "/maps/world.vantrok", big);
    std::filesystem::create_directories(next + "/maps");
    std::filesystem::copy_file(previous + "/maps/world.vantrok", next + "/maps/world.vantrok");
    {
        // Opening for both reading and writing keeps the content, where writing alone would
        // truncate it. The text replaces bytes in the middle, so the map keeps its length and
        // differs in one short stretch.
        std::fstream edit(next + "/maps/world.vantrok", std::ios::in | std::ios::out);
        edit.seekp(static_cast<std::streamoff>(big / 2));
        edit << "an edit in the middle of the world";
    }
    for (int i = 0; i < 3; ++i) {
        WriteContent(random, fmt::format("{}/bundles/new{}.vantrok", next, i), big);
    }
    engine::WriteFileAtomic(previous + "/version.txt", std::string_view("1.0.0")).ok();
    engine::WriteFileAtomic(next + "/version.txt", std::string_view("1.0.1")).ok();
    tools::PublishOptions publish{previous, next,    "android",       "1.0.0",
                                  "1.0.0",  "1.0.1", root + "/server"};
    if (auto status = tools::Publish(publish); !status) {
        fmt::print(stderr, "{}\n", status.error());
        return 1;
    }
    // The platform and both versions in this path must agree with the publish options above,
    // because the update step copies its archive from here.
    const std::string patch = root + "/server/patch/android/v1.0.0/1.0.0-1.0.1.zip";

    auto androidExtraction = [&] {
        std::shared_ptr<sdk::LocalActivity> activity;
        return PeakKiBOverIdle(
            [&] {
                // Files outlive the process that wrote them, so each repetition first clears what
                // the previous one extracted.
                std::filesystem::remove_all(root + "/data");
                std::filesystem::remove_all(root + "/data.extract");
                sdk::ActivitySettings settings;
                settings.packagePath = package;
                settings.dataPath = root + "/data/";
                activity = std::make_shared<sdk::LocalActivity>(settings);
            },
            [&] {
                activity->Call("unzipFromObbFile", {sdk::AndroidValue(sdk::AndroidRef(activity)),
                                                    "StreamingAssets.zip"});
                // The extraction has to end inside the measured work, or its peak could be missed
                // and its error read too early.
                activity->WaitForExtraction();
                return !activity->ExtractionError().has_value();
            });
    };
    auto bsdtarExtraction = [&] {
        std::filesystem::remove_all(root + "/bsdtar");
        std::filesystem::create_directories(root + "/bsdtar");
        return PeakKiBOfCommand(fmt::format("bsdtar -x -f '{}' -C '{}/bsdtar'", shipped, root));
    };
    auto updateStep = [&] {
        // Locals are destroyed in reverse order: the stages go before the view they refer to, and
        // the engine that owns the game object goes last.
        std::unique_ptr<engine::Engine> engine;
        Owner* owner = nullptr;
        std::unique_ptr<QuietView> view;
        std::unique_ptr<host::LaunchStages> stages;
        return PeakKiBOverIdle(
            [&] {
                const std::string data = root + "/persistent/StreamingAssets";
                // Installing changes this directory, so every repetition starts again from the
                // previous version's files.
                std::filesystem::remove_all(root + "/persistent");
                std::filesystem::create_directories(data);
                std::filesystem::copy(previous, data, std::filesystem::copy_options::recursive);
                std::filesystem::create_directories(root + "/cache");
                // The step gets its own copy, which leaves the published archive intact for later
                // repetitions. Without overwriting, a copy left by an earlier repetition would
                // make this throw.
                std::filesystem::copy_file(patch, root + "/cache/step.zip",
                                           std::filesystem::copy_options::overwrite_existing);
                engine::EngineDef def;
                def.app.platform = engine::PlatformProfile::Android;
                def.app.version = "1.0.0";
                def.app.persistentDataPath = root + "/persistent";
                def.app.temporaryCachePath = root + "/cache";
                engine = std::make_unique<engine::Engine>(def);
                engine->Scenes().RegisterBuiltIn("Bench",
                                                 [](auto&) { return engine::Status::Success(); });
                (void)engine->Scenes().LoadScene("Bench");
                owner = engine::GameObject::Create("GameManager")->AddComponent<Owner>();
                view = std::make_unique<QuietView>(*owner);
                stages = std::make_unique<host::LaunchStages>(*view);
                host::AppConst::version = "1.0.0";
            },
            [&] {
                bool done = false;
                // The lambda captures nothing: its closure is a temporary that is gone after this
                // statement, while parameters are kept in the coroutine's own frame across
                // suspensions.
                owner->StartCoroutine(
                    [](host::LaunchStages& s, std::string path, bool& finished) -> engine::Routine {
                        co_await s.InstallPatchArchive(std::move(path), "1.0.0-1.0.1.zip");
                        finished = true;
                    }(*stages, root + "/cache/step.zip", done));
                // Stepping the engine drives the coroutine. The frame limit ends a run that never
                // finishes, which then counts as failed because done is still false.
                for (int frame = 0; !done && frame < 100000; ++frame) {
                    engine->Step();
                }
                return done && stages->curVersionFlag;
            });
    };
    // The order here fixes the indices below: 0 is the Android layer, 1 bsdtar, 2 the update step.
    const std::vector<long> peaks =
        InterleavedMedians({androidExtraction, bsdtarExtraction, updateStep}, runs);
    fmt::print("peak memory over the idle host (medians of {}), goal <= 32 MiB each:\n", runs);
    fmt::print("  Android layer's extraction of a {:.0f} MiB archive read in place: {:.1f} MiB "
               "(bsdtar extracting it: {:.1f} MiB in all)\n",
               static_cast<double>(*engine::FileSize(shipped)) / (1 << 20), peaks[0] / 1024.0,
               peaks[1] / 1024.0);
    fmt::print("  update step from a {:.0f} MiB patch archive: {:.1f} MiB\n",
               static_cast<double>(*engine::FileSize(patch)) / (1 << 20), peaks[2] / 1024.0);
    // Only a negative peak of the two in-process measurements fails the program. A missed goal
    // does not: 40,960 KiB prints as 40.0 MiB and still exits with 0.
    return peaks[0] < 0 || peaks[2] < 0 ? 1 : 0;
}
