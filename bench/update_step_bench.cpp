// One hot-update step of many changed files installed by the launch stages, against applying the
// same delta files with `vantrok-delta apply` in a shell loop, in one run.
//
// The step: UPDATE_BENCH_FILES files (default 1000), a third each new, modified (delta files) and
// deleted, published with the publisher into a static tree read through a file:// base URL, so
// that the figure is the installation and not the network. Frames run back to back with no
// pacing, as `vantrok-host --fixed-dt 0` runs them. Reported:
//   files per second of the whole step (download, unpack, every manifest line, version.txt)
//   step / shell loop of `vantrok-delta apply` over the modified files only   goal <= 1.0

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "bench/bench_util.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/registry.h"
#include "engine/files/file_util.h"
#include "host/core/app_const.h"
#include "host/launch/launch_stages.h"
#include "host/launch/launch_view.h"
#include "tools/publish/publisher.h"

namespace {

using vantrok::bench::BestSeconds;
using vantrok::bench::EnvNumber;
using vantrok::bench::ScratchDir;
using vantrok::bench::Shell;

class Owner : public engine::Behaviour {
    VANTROK_OBJECT(Owner, engine::Behaviour)
};

VANTROK_REGISTER_TYPE(Owner) {}

// A launch screen nobody looks at.
class QuietView : public host::LaunchView {
public:
    explicit QuietView(engine::Behaviour& owner) : m_owner(owner) {
        for (const char* key : {"ui_tyxx_tips1836", "ui_tyxx_tips1889", "ui_tyxx_tips1890"}) {
            m_texts[key] = key;
        }
    }
    const host::LanguageDictionary& Texts() const override { return m_texts; }
    void SetProgressText(const std::string&) override {}
    void SetProgressValue(float) override {}
    void ShowProgressSlider() override {}
    void ShowDialog(const std::string&, const std::string&, std::function<void()>,
                    const std::string&, std::function<void()>) override {}
    void HideDialog() override {}
    void Reload() override {}
    engine::RoutineId StartRoutine(engine::Routine routine) override {
        return m_owner.StartCoroutine(std::move(routine));
    }
    void KeepAcrossLoads() override {}
    bool IsDisableHotFix() override { return false; }
    void UpdateAppInfo(const std::string&) override {}
    void UpdateBuildAppVersion() override {}
    void ClearBundleCache() override {}
    void InitializeResources(std::function<void()> done) override { done(); }
    void StartScripts() override {}

private:
    engine::Behaviour& m_owner;
    host::LanguageDictionary m_texts;
};

std::string Bytes(std::mt19937_64& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>('a' + random() % 26);
    }
    return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
    if (!engine::CreateDirectories(engine::ParentPath(path)) ||
        !engine::WriteFileAtomic(path, bytes, engine::Durability::Fast)) {
        throw std::runtime_error("Failed to write '" + path + "'");
    }
}

void CopyTree(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

} // namespace

int main() {
    const long files = EnvNumber("UPDATE_BENCH_FILES", 1000);
    const int runs = static_cast<int>(EnvNumber("UPDATE_BENCH_RUNS", 3));
    ScratchDir scratch("update-bench");
    const std::string root = scratch.Path();
    const std::string previous = root + "/previous";
    const std::string next = root + "/next";

    // Thirds: new, modified (a few scattered edits in a 16 KiB file), deleted.
    std::mt19937_64 random(7);
    std::vector<std::string> modified;
    for (long i = 0; i < files; ++i) {
        const std::string name = fmt::format("lua/part{:02}/file{:04}.vantrok", i % 20, i);
        switch (i % 3) {
        case 0:
            Write(next + "/" + name, Bytes(random, 4096));
            break;
        case 1: {
            std::string basis = Bytes(random, 16384);
            Write(previous + "/" + name, basis);
            for (int edit = 0; edit < 4; ++edit) {
                basis.replace(random() % (basis.size() - 64), 64, Bytes(random, 64));
            }
            Write(next + "/" + name, basis);
            modified.push_back(name);
            break;
        }
        default:
            Write(previous + "/" + name, Bytes(random, 4096));
        }
    }
    Write(previous + "/version.txt", "1.0.0");
    tools::PublishOptions publish{previous, next,    "android",       "1.0.0",
                                  "1.0.0",  "1.0.1", root + "/server"};
    if (auto status = tools::Publish(publish); !status) {
        std::fprintf(stderr, "%s\n", status.error().c_str());
        return 1;
    }
    // The delta files as the baseline applies them.
    const std::string deltas = root + "/deltas";
    Shell(fmt::format("mkdir -p '{0}' && cd '{0}' && unzip -q '{1}/server/patch/android/v1.0.0/"
                      "1.0.0-1.0.1.zip'",
                      deltas, root));

    engine::EngineDef def;
    def.app.platform = engine::PlatformProfile::Android;
    def.app.version = "1.0.0";
    def.app.persistentDataPath = root + "/persistent";
    def.app.temporaryCachePath = root + "/cache";
    engine::Engine engine(def);
    engine.Scenes().RegisterBuiltIn("Bench", [](auto&) { return engine::Status::Success(); });
    (void)engine.Scenes().LoadScene("Bench");
    auto* owner = engine::GameObject::Create("GameManager")->AddComponent<Owner>();
    QuietView view(*owner);
    host::AppConst::version = "1.0.0";
    const std::string dataDir = root + "/persistent/StreamingAssets";

    const double step = BestSeconds(
        runs,
        [&] {
            CopyTree(previous, dataDir);
            std::filesystem::create_directories(root + "/cache");
            // The copy's writes are not the step's to flush.
            ::sync();
        },
        [&] {
            host::LaunchStages stages(view);
            stages.updateUrl = "file://" + root + "/server";
            bool done = false;
            owner->StartCoroutine([](host::LaunchStages& s, bool& finished) -> engine::Routine {
                co_await s.UpdateToVersion("1.0.0", "1.0.1");
                finished = true;
            }(stages, done));
            for (long frame = 0; !done && frame < 100 * files; ++frame) {
                engine.Step();
            }
            if (!done || !stages.curVersionFlag) {
                throw std::runtime_error("the update step did not finish");
            }
        });
    if (*engine::ReadFileText(dataDir + "/version.txt") != "1.0.1") {
        std::fprintf(stderr, "the step did not install version 1.0.1\n");
        return 1;
    }

    const std::string tool =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "../tools/vantrok-delta")
            .string();
    std::string loop;
    for (const std::string& name : modified) {
        loop += fmt::format("'{0}' apply '{1}/{3}' '{2}/{3}.delta' '{2}/{3}.out' && ", tool,
                            previous, deltas, name);
    }
    loop += "true";
    const double baseline = BestSeconds(runs, {}, [&] { Shell(loop); });

    std::printf("update step: %ld files (%zu deltas) in %.3f s = %.0f files/s\n", files,
                modified.size(), step, static_cast<double>(files) / step);
    std::printf("shell loop of vantrok-delta apply over the %zu deltas: %.3f s\n", modified.size(),
                baseline);
    std::printf("step / shell loop = %.2f (goal <= 1.0)\n", step / baseline);
    return 0;
}
