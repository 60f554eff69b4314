/*
 * Sets up a game launch that a test can drive frame by frame, and the update content it may
 * download. The rig writes a package, points an engine at it, and connects the launch stages to a
 * view that records dialogs and messages instead of drawing them. A test then steps frames, taps
 * recorded buttons and compares directory trees. For updates, trees are written to disk, turned
 * into update steps by the publisher program, and served over HTTPS from a temporary directory.
 */
#include "tests/host/launch/launch_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/registry.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "host/core/app_const.h"
#include "host/core/controller.h"
#include "host/core/noti_const.h"

namespace vantrok::test {

VANTROK_REGISTER_TYPE(StageOwner) {}

// Each text is its own key in angle brackets, such as "<ui_tyxx_tips1835>", so a recorded dialog
// shows which key was looked up, whatever the real wording.
host::LanguageDictionary LaunchDictionary() {
    host::LanguageDictionary texts;
    for (const char* key :
         {"ui_tyxx_tips1835", "ui_tyxx_tips1924", "ui_tyxx_button1925", "ui_tyxx_tips1864",
          "ui_tyxx_tips1836", "ui_tyxx_tips1889", "ui_tyxx_tips1890", "ui_tyxx_tips1891",
          "ui_tyxx_button1918", "ui_tyxx_tips1892", "ui_tyxx_tips1893", "ui_tyxx_tips1900",
          "ui_tyxx_tips1901", "ui_tyxx_tips1902"}) {
        texts[key] = fmt::format("<{}>", key);
    }
    return texts;
}

RecordingView::RecordingView() {
    host::Controller::Instance().RegisterViewCommand(this, {host::NotiConst::UPDATE_MESSAGE});
}

// Must name the same messages as the constructor, or the controller would keep a registration for
// a destroyed view.
RecordingView::~RecordingView() {
    host::Controller::Instance().RemoveViewCommand(this, {host::NotiConst::UPDATE_MESSAGE});
}

// Neither callback runs here. They are stored until Tap picks one from the newest record, and
// older records stay available to the test.
void RecordingView::ShowDialog(const std::string& content, const std::string& btn1,
                               std::function<void()> btn1Cb, const std::string& btn2,
                               std::function<void()> btn2Cb) {
    dialogs.push_back({content, btn1, std::move(btn1Cb), btn2, std::move(btn2Cb)});
    dialogVisible = true;
}

// Needs owner, which the rig's constructor sets once the component exists.
engine::RoutineId RecordingView::StartRoutine(engine::Routine routine) {
    return owner->StartCoroutine(std::move(routine));
}

// Calls done before returning, so the launch goes on without waiting a frame. An empty done would
// throw.
void RecordingView::InitializeResources(std::function<void()> done) {
    resourcesInitialized = true;
    done();
}

void RecordingView::OnMessage(const host::IMessage& message) {
    // The pointer form of any_cast gives null for another body type, so such messages are skipped
    // rather than throwing.
    if (const auto* body = std::any_cast<std::string>(&message.Body())) {
        updateMessages.push_back(*body);
    }
}

// Button 1 is the first button and any other number means the second. A failed assertion leaves
// only this function, so the calling test carries on.
void RecordingView::Tap(int button) {
    ASSERT_TRUE(dialogVisible) << "no dialog on screen";
    ASSERT_FALSE(dialogs.empty());
    DialogRecord& dialog = dialogs.back();
    // Copied, so the callback stays alive whatever it does to dialogs, such as showing another
    // one.
    std::function<void()> action = button == 1 ? dialog.btn1Cb : dialog.btn2Cb;
    ASSERT_TRUE(button == 1 || !dialog.btn2.empty()) << "Button2 is hidden";
    if (action) {
        action();
    }
}

// The Android package is a single file and the others are a directory. The constructor and
// WritePackage both ask here, so they agree on the place.
std::string LaunchRig::PackagePath(const RigOptions& options, const std::string& root) {
    return engine::JoinPath(root, options.platform == host::Platform::Android ? "package.apk"
                                                                              : "package");
}

void LaunchRig::WritePackage(const RigOptions& options, const std::string& root) {
    const std::string packageJson =
        fmt::format(R"({{"identifier": "com.quorvane.demo", "version": "{}", "versionCode": 42, )"
                    R"("startScene": "launch", "scenes": ["launch"]}})",
                    options.packageVersion);
    // Unless a test sets its own value, this is the number of shipped entries: five entries give
    // "5".
    std::string zipNum =
        options.zipNum.empty() ? std::to_string(options.shipped.size()) : options.zipNum;
    // A temporary place: Android copies the archive into the package and deletes it, the other
    // platforms move it.
    const std::string archive = engine::JoinPath(root, "content.zip");
    ASSERT_TRUE(engine::CreateDirectories(root).ok());
    // libzip writes no file for an archive without entries.
    WriteZip(archive, options.shipped.empty() ? ZipEntries{{"files.txt", ""}} : options.shipped);
    const std::string packagePath = PackagePath(options, root);
    if (options.platform == host::Platform::Android) {
        auto bytes = engine::ReadFileBytes(archive).value();
        // The content archive becomes one entry of the outer zip, so its files sit two zip levels
        // deep.
        WriteZip(packagePath,
                 {{"package.json", packageJson},
                  {"assets/StreamingAssets.zip", std::string(bytes.begin(), bytes.end())},
                  {"assets/zipNum.txt", zipNum}});
        EXPECT_TRUE(engine::RemoveAll(archive).ok());
    } else {
        const std::string content = engine::JoinPath(packagePath, "StreamingAssets");
        ASSERT_TRUE(engine::CreateDirectories(content).ok());
        EXPECT_TRUE(
            engine::WriteFileAtomic(engine::JoinPath(packagePath, "package.json"), packageJson)
                .ok());
        EXPECT_TRUE(engine::WriteFileAtomic(engine::JoinPath(content, "zipNum.txt"), zipNum).ok());
        EXPECT_TRUE(
            engine::MoveFile(archive, engine::JoinPath(content, "StreamingAssets.zip")).ok());
    }
}

LaunchRig::LaunchRig(RigOptions options) : m_options(std::move(options)) {
    const bool onAndroid = m_options.platform == host::Platform::Android;
    if (m_options.root.empty()) {
        m_ownDir = std::make_unique<TempDir>("launch");
        m_root = m_ownDir->Path();
    } else {
        m_root = m_options.root;
    }
    const std::string packagePath = PackagePath(m_options, m_root);
    // A root that already holds a package keeps it, and the shipped and zipNum options then have
    // no effect. This lets a second rig start on what an earlier one left behind.
    if (!engine::PathExists(packagePath)) {
        WritePackage(m_options, m_root);
    }

    const std::string persistent = m_root + "/persistent";
    const std::string cache = m_root + "/cache";
    EXPECT_TRUE(engine::CreateDirectories(persistent).ok());
    EXPECT_TRUE(engine::CreateDirectories(cache).ok());

    engine::EngineDef def;
    def.app.platform = m_options.platform;
    def.app.version = m_options.packageVersion;
    def.app.dataPath = packagePath;
    def.app.persistentDataPath = persistent;
    def.app.temporaryCachePath = cache;
    def.fixedFrameTime = m_options.fixedFrameTime;
    def.caFile = m_options.caFile;
    engine = std::make_unique<engine::Engine>(def);
    // The loader does nothing but report success. It must be registered before LoadScene asks for
    // it by name.
    engine->Scenes().RegisterBuiltIn("Launch", [](auto&) { return engine::Status::Success(); });
    EXPECT_TRUE(engine->Scenes().LoadScene("Launch").ok());
    auto* owner = engine::GameObject::Create("GameManager")->AddComponent<StageOwner>();
    // The component points into the rig and the view points back at the component, so neither may
    // be used after the rig is gone.
    owner->stages = &stages;
    view.owner = owner;
    if (onAndroid) {
        sdk::ActivitySettings settings;
        settings.packagePath = packagePath;
        android = std::make_unique<sdk::AndroidLayer>(*engine, settings);
    }
    stages.updateUrl = m_options.updateUrl;
    // A static value shared by the whole process, so each new rig replaces what the last one set.
    host::AppConst::version = m_options.packageVersion;
}

// A running extraction is waited for first. The Android layer goes next because it was built on a
// reference to the engine.
LaunchRig::~LaunchRig() {
    if (android) {
        android->Activity().WaitForExtraction();
    }
    android.reset();
    engine.reset();
}

// done is checked before the first frame and before the deadline, so a condition that already
// holds takes no frames and one met by the last frame still counts. Returns false on timeout.
bool LaunchRig::RunUntil(const std::function<bool()>& done, double seconds) {
    // Bounded by the wall clock whatever the frame time, so that a slow machine only makes the
    // run take more frames. A frame every millisecond or so, like a light frame loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        engine->Step();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Steps without sleeping, so work on other threads gets no extra time between frames.
void LaunchRig::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        engine->Step();
    }
}

// Keys are paths relative to root. A root that can't be listed gives an empty map, and a file that
// can't be read gets a marker text, so a comparison still names it.
std::map<std::string, std::string> ReadTree(const std::string& root) {
    std::map<std::string, std::string> tree;
    auto files = engine::ListFilesRecursive(root);
    if (!files) {
        return tree;
    }
    for (const std::string& file : *files) {
        tree[file] = engine::ReadFileText(engine::JoinPath(root, file)).value_or("<unreadable>");
    }
    return tree;
}

// Adds or overwrites files but removes none, so anything else under root stays.
void WriteTree(const std::string& root, const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) {
        const std::string full = engine::JoinPath(root, path);
        ASSERT_TRUE(engine::CreateDirectories(engine::ParentPath(full)).ok());
        ASSERT_TRUE(engine::WriteFileAtomic(full, content, engine::Durability::Fast).ok());
    }
}

// Builds a delta that carries the whole result as one block of data and copies nothing from an
// older file. For "abc" it is 15 + 4 + 20 + 3 + 1 + 8 + 3 = 54 bytes.
std::string DataDelta(const std::string& result) {
    // The explicit length leaves out the literal's closing zero byte.
    std::string delta("OCTODELTA\x01\x04SHA1", 15);
    const int32_t hashLength = 20;
    // Both lengths are copied in the machine's own byte order.
    delta.append(reinterpret_cast<const char*>(&hashLength), 4);
    auto digest =
        engine::Sha1(std::span(reinterpret_cast<const uint8_t*>(result.data()), result.size()));
    delta.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    delta += ">>>";
    delta += '\x80';
    const int64_t length = static_cast<int64_t>(result.size());
    delta.append(reinterpret_cast<const char*>(&length), 8);
    delta += result;
    return delta;
}

} // namespace vantrok::test

#include "tests/common/loopback_nginx.h"
#include "tests/common/process.h"
#include "tests/common/test_ca.h"

namespace vantrok::test {

// nginx is declared last, so it is destroyed before the authority.
struct ContentServer::Parts {
    TestCertificateAuthority ca;
    LoopbackNginx nginx;
};

// The authority works in m_dir itself, one level above the www directory that nginx serves.
ContentServer::ContentServer() : m_root(m_dir / "www") {
    EXPECT_TRUE(engine::CreateDirectories(m_root).ok());
    TestCertificateAuthority ca(m_dir.Path(), "content-ca");
    // Clients check a certificate against the host they connect to, hence the loopback address.
    ServerCertificate cert = ca.Issue("content-server", "IP:127.0.0.1");
    m_parts.reset(new Parts{ca, LoopbackNginx({.root = m_root,
                                               .certFile = cert.certFile,
                                               .keyFile = cert.keyFile,
                                               .extraConfig = {}})});
}

// Defaulted here, where Parts is a complete type and can be deleted.
ContentServer::~ContentServer() = default;

// The game needs this file to accept the server, whose certificate no public authority signed.
const std::string& ContentServer::CaFile() const {
    return m_parts->ca.CertFile();
}

std::string ContentServer::Url(std::string_view path) const {
    return m_parts->nginx.Url(path);
}

// Successive steps may share one out directory, as the end-to-end test does.
void PublishStep(const std::string& previousTree, const std::string& nextTree,
                 const std::string& platform, const std::string& packageVersion,
                 const std::string& from, const std::string& to, const std::string& out,
                 const std::string& storeUrl) {
    std::vector<std::string> args = {BuiltProgram("tools/vantrok-publish"),
                                     "--previous-tree",
                                     previousTree,
                                     "--next-tree",
                                     nextTree,
                                     "--platform",
                                     platform,
                                     "--package-version",
                                     packageVersion,
                                     "--from",
                                     from,
                                     "--to",
                                     to,
                                     "--out",
                                     out};
    // Without a store address the option is left out entirely, not passed with an empty value.
    if (!storeUrl.empty()) {
        args.insert(args.end(), {"--store-url", storeUrl});
    }
    ProcessResult result = RunProcess(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

} // namespace vantrok::test
