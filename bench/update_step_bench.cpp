// One hot-update step of many changed files installed by the launch stages from its downloaded
// patch archive, at real frame pacing (60 frames a second, the engine sleeping out each frame),
// against the same work done in-process in one loop with no frames: the archive unpacked, every
// new file copied, every delta applied, every deleted file removed, then one sync. Subject and
// baseline run interleaved, repetition by repetition.
//
// The step: UPDATE_BENCH_FILES files (default 1000), a third each new, modified (delta files) and
// deleted, published with the publisher. Reported: the medians in files per second of both and
// their ratio, step / loop (goal <= 2: the frames cost a few frames' time, not a frame a line).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "bench/bench_util.h"
#include "bench/interleaved.h"
#include "bench/quiet_launch_view.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/registry.h"
#include "engine/files/file_util.h"
#include "engine/text_lines.h"
#include "engine/zip/zip_reader.h"
#include "host/core/app_const.h"
#include "host/launch/install_files.h"
#include "host/launch/launch_stages.h"
#include "host/launch/launch_view.h"
#include "host/patch/patcher.h"
#include "tools/publish/publisher.h"

namespace {

using vantrok::bench::EnvNumber;
using vantrok::bench::QuietView;
using vantrok::bench::ScratchDir;

// Has no behaviour of its own: it is the component that the launch coroutine is started on and
// that the view is built from.
class Owner : public engine::Behaviour {
    VANTROK_OBJECT(Owner, engine::Behaviour)
};

VANTROK_REGISTER_TYPE(Owner) {}

// Draws lowercase letters from the caller's generator and advances it, so the content of each file
// depends on the order of the calls before it.
std::string Bytes(std::mt19937_64& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>('a' + random() % 26);
    }
    return bytes;
}

// Creates the missing parent directories first. A failure of either step throws, so set-up does
// not go on to publish an incomplete tree.
void Write(const std::string& path, const std::string& bytes) {
    if (!engine::CreateDirectories(engine::ParentPath(path)) ||
        !engine::WriteFileAtomic(path, bytes, engine::Durability::Fast)) {
        throw std::runtime_error("Failed to write '" + path + "'");
    }
}

// Makes the target an exact copy: without the removal, files left by the preceding repetition
// would stay, and the copy would fail on files that already exist. The parent is created because
// the copy makes only the target directory itself.
void CopyTree(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// What main prepares once and both benchmarks use. Members are destroyed in reverse order, so the
// view goes before the engine whose component it was built from; owner is a plain pointer and
// deletes nothing.
struct Fixture {
    long files = 0;
    std::string root;
    std::string previous;
    std::string archive; // as published
    std::string dataDir;
    std::unique_ptr<engine::Engine> engine;
    Owner* owner = nullptr;
    std::unique_ptr<QuietView> view;
};

// Benchmark functions receive only their State, so the fixture reaches them through this pointer.
// It is valid only while main runs the benchmarks.
Fixture* g_fixture = nullptr;

// Undoes what a repetition did to the data directory and the cache, so that both arms start from
// the old version and a fresh copy of the archive. Both call it with the timer paused.
void Restore(const Fixture& f) {
    CopyTree(f.previous, f.dataDir);
    std::filesystem::remove_all(f.root + "/cache");
    std::filesystem::create_directories(f.root + "/cache");
    std::filesystem::copy_file(f.archive, f.root + "/cache/step.zip");
    // The copies' writes are not the measured work's to flush.
    ::sync();
}

// Starts the installation as a coroutine, then runs the engine until it reports completion. The
// time therefore includes the waits between frames as well as the file work.
void BM_UpdateStepAtFramePacing(benchmark::State& state) {
    Fixture& f = *g_fixture;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(f);
        host::LaunchStages stages(*f.view);
        bool done = false;
        state.ResumeTiming();
        // The lambda captures nothing on purpose: the closure is a temporary, and captures would
        // be gone once the coroutine resumed after this statement. Its parameters live in the
        // coroutine frame. The path is passed by value because the argument is a temporary too,
        // while stages and done are references to locals that outlast Run.
        f.owner->StartCoroutine(
            [](host::LaunchStages& s, std::string path, bool& finished) -> engine::Routine {
                co_await s.InstallPatchArchive(std::move(path), "1.0.0-1.0.1.zip");
                finished = true;
            }(stages, f.root + "/cache/step.zip", done));
        engine::RunLimits limits;
        limits.paced = true;
        // A ceiling for an installation that never completes, not an expected length: 1,000 files
        // allow 100,000 frames, about 28 minutes at 60 a second. Normally the until condition ends
        // the run first.
        limits.frames = 100 * f.files;
        limits.until = [&] { return done; };
        f.engine->Run(limits);
        // Reaching the frame limit leaves done false. A coroutine that ended without
        // curVersionFlag being set counts as a failure as well.
        if (!done || !stages.curVersionFlag) {
            state.SkipWithError("the update step did not finish");
            break;
        }
    }
    // This kind of counter is multiplied by the iterations and divided by the elapsed time: 1,000
    // files in half a second show as 2,000.
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(f.files), benchmark::Counter::kIsIterationInvariantRate);
}

// The baseline follows the archive's manifest line by line without yielding to a frame. New and
// patched files are written under out instead of over their targets, whereas deletions act on the
// data directory itself.
void BM_SameWorkInOneLoop(benchmark::State& state) {
    Fixture& f = *g_fixture;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(f);
        const std::string unpacked = f.root + "/cache/unpacked";
        const std::string out = f.root + "/persistent/out";
        std::filesystem::create_directories(out);
        state.ResumeTiming();
        auto zip = engine::ZipReader::Open(f.root + "/cache/step.zip");
        if (!zip || !(*zip)->ExtractAll(unpacked)) {
            state.SkipWithError("the archive did not unpack");
            break;
        }
        auto text = engine::ReadFileText(unpacked + "/update.manifest");
        int made = 0;
        for (const std::string& line : engine::SplitLines(*text, engine::kTextFileLines)) {
            // The first field is the operation and the second a path relative to the data
            // directory. Lines with fewer than two fields are skipped.
            const std::vector<std::string> fields = engine::SplitFields(line, '|');
            if (fields.size() < 2) {
                continue;
            }
            const std::string target = f.dataDir + "/" + fields[1];
            // Results get running numbers as names, so out stays flat and needs no subdirectories.
            // Deletions use up a number too, which only leaves gaps.
            const std::string result = fmt::format("{}/{}", out, made++);
            // For "mod|a/b" the old file is a/b in the data directory and the delta is a/b.delta
            // in the unpacked archive. Any operation other than "new" and "mod" deletes.
            if (fields[0] == "new") {
                (void)host::install::CopyNewFile(unpacked + "/" + fields[1], result);
            } else if (fields[0] == "mod") {
                host::Patcher::PatchDeltaFile(target, unpacked + "/" + fields[1] + ".delta",
                                              result);
            } else {
                (void)host::install::DeleteFile(target);
            }
        }
        (void)host::install::SyncFileSystem(out);
        // Clearing out is not part of the work compared. The timer must run again before the loop
        // ends, since the library stops it there itself.
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
    }
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(f.files), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// One iteration makes each repetition exactly one update step. Real time is needed because the
// paced arm sleeps between frames, and CPU time would leave that out.
BENCHMARK(BM_UpdateStepAtFramePacing)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameWorkInOneLoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    Fixture f;
    f.files = EnvNumber("UPDATE_BENCH_FILES", 1000);
    ScratchDir scratch("update-bench");
    f.root = scratch.Path();
    f.previous = f.root + "/previous";
    const std::string next = f.root + "/next";

    // Thirds: new, modified (a few scattered edits in a 16 KiB file), deleted.
    std::mt19937_64 random(7);
    // Where a file is written decides its kind: only in next is new, in both trees is modified,
    // only in previous is deleted. With 1,000 files that gives 334, 333 and 333. File 25 becomes
    // lua/part05/file0025.vantrok.
    for (long i = 0; i < f.files; ++i) {
        const std::string name = fmt::format("lua/part{:02}/file{:04}.vantrok", i % 20, i);
        switch (i % 3) {
        case 0:
            Write(next + "/" + name, Bytes(random, 4096));
            break;
        case 1: {
            std::string basis = Bytes(random, 16384);
            Write(f.previous + "/" + name, basis);
            for (int edit = 0; edit < 4; ++edit) {
                // The offset is at most 16,319, so the 64 bytes fit and the size stays 16,384.
                // Four edits change at most 256 bytes, which leaves most of the file for the delta
                // to reuse.
                basis.replace(random() % (basis.size() - 64), 64, Bytes(random, 64));
            }
            Write(next + "/" + name, basis);
            break;
        }
        default:
            Write(f.previous + "/" + name, Bytes(random, 4096));
        }
    }
    // The version files come on top of f.files and are not counted in the files per second.
    Write(f.previous + "/version.txt", "1.0.0");
    Write(next + "/version.txt", "1.0.1");
    tools::PublishOptions publish{f.previous, next,    "android",         "1.0.0",
                                  "1.0.0",    "1.0.1", f.root + "/server"};
    if (auto status = tools::Publish(publish); !status) {
        std::fprintf(stderr, "%s\n", status.error().c_str());
        return 1;
    }
    // Must match where the publisher puts the archive for the platform and versions given above,
    // since Restore copies it from here.
    f.archive = f.root + "/server/patch/android/v1.0.0/1.0.0-1.0.1.zip";

    engine::EngineDef def;
    def.app.platform = engine::PlatformProfile::Android;
    def.app.version = "1.0.0";
    // These two directories must agree with the paths that Restore and the baseline build from
    // f.root.
    def.app.persistentDataPath = f.root + "/persistent";
    def.app.temporaryCachePath = f.root + "/cache";
    f.engine = std::make_unique<engine::Engine>(def);
    f.engine->Scenes().RegisterBuiltIn("Bench", [](auto&) { return engine::Status::Success(); });
    (void)f.engine->Scenes().LoadScene("Bench");
    f.owner = engine::GameObject::Create("GameManager")->AddComponent<Owner>();
    f.view = std::make_unique<QuietView>(*f.owner);
    host::AppConst::version = "1.0.0";
    // Not created here: Restore fills it before each measurement.
    f.dataDir = f.root + "/persistent/StreamingAssets";
    // Has to be set before the benchmarks run, as both dereference it at once.
    g_fixture = &f;

    vantrok::bench::InitializeInterleaved(argc, argv,
                                          static_cast<int>(EnvNumber("UPDATE_BENCH_RUNS", 5)));
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions. The check that follows also keeps the ratio
    // from dividing by zero.
    const double step = reporter.Median("BM_UpdateStepAtFramePacing");
    const double loop = reporter.Median("BM_SameWorkInOneLoop");
    if (step > 0 && loop > 0) {
        // Times are in the unit of the benchmarks: milliseconds.
        fmt::print("update step of {} files at 60 frames a second: {:.0f} ms = {:.0f} files/s; "
                   "the same work in one loop and one sync: {:.0f} ms = {:.0f} files/s; "
                   "step / loop = {:.2f} (goal <= 2.00)\n",
                   f.files, step, f.files * 1000.0 / step, loop, f.files * 1000.0 / loop,
                   step / loop);
    }
    benchmark::Shutdown();
    g_fixture = nullptr;
    return 0;
}
