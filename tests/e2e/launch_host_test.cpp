// vantrok-host running the launch of the demo package: the no-network dialog and its reload, the
// whole launch up to the scripts against a content server on loopback, and --until-scripts.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "engine/files/file_util.h"
#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "game_server.h"
#include "tests/common/demo_player.h"
#include "tests/common/loopback_nginx.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_ca.h"

namespace vantrok::test {
namespace {

using testing::HasSubstr;

constexpr const char* kButton1 =
    "main/Launch/UI/LaunchCanvas/emploading/RemindDialog/Buttons/Button1";

int Count(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

class LaunchHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_demo = new TempDir("launch-demo");
        ProcessResult run = RunProcess({std::string(VANTROK_SOURCE_DIR) + "/examples/demo/build.sh",
                                        "--tools", VANTROK_BINARY_DIR, "--out", s_demo->Path()},
                                       120);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }
    static void TearDownTestSuite() {
        delete s_demo;
        s_demo = nullptr;
    }

    ProcessResult Host(std::vector<std::string> args, std::string package = {}) {
        std::vector<std::string> all = {BuiltProgram("app/vantrok-host"),
                                        "--headless",
                                        "--package",
                                        package.empty() ? *s_demo / "package.zip" : package,
                                        "--persistent",
                                        m_dir / "persistent",
                                        "--cache",
                                        m_dir / "cache",
                                        "--log-file",
                                        LogFile()};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess(all, 90);
    }
    std::string LogFile() const { return m_dir / "host.log"; }
    std::string Log() const { return engine::ReadFileText(LogFile()).value_or(""); }

    static inline TempDir* s_demo = nullptr;
    TempDir m_dir{"launch-host"};
};

TEST_F(LaunchHost, NoNetworkDialogReloadsTheGameWhenTapped) {
    ProcessResult run = Host({"--network", "none", "--fixed-dt", "0.05", "--seconds", "6", "--tap",
                              std::string(kButton1) + "@2.5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string log = Log();
    EXPECT_EQ(Count(log, "Launch dialog: "), 2) << log;
    EXPECT_EQ(Count(log, "~GameManager was destroyed"), 2) << "the reload, then the end";
    EXPECT_EQ(Count(log, "appsflyer init!"), 1) << "once per process";
    EXPECT_THAT(log, testing::Not(HasSubstr("checkversion file url")));
    EXPECT_THAT(log, HasSubstr("App info: v1.0.0-1-0.1-1\n")) << "a fresh install, hot fixes on";
}

// The demo package with one more (or a replaced) file in it.
void AddToPackage(const std::string& package, const std::string& name, const std::string& bytes) {
    int error = 0;
    zip_t* archive = zip_open(package.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr);
    // libzip reads the buffer on close.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

TEST_F(LaunchHost, DamagedPackageDataEndsOnTheAndroidDialog) {
    std::string package = m_dir / "package.zip";
    std::filesystem::copy_file(*s_demo / "package.zip", package);
    std::string shipped;
    {
        int error = 0;
        zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &error);
        ASSERT_NE(archive, nullptr);
        zip_stat_t stat;
        ASSERT_EQ(zip_stat(archive, "assets/StreamingAssets.zip", 0, &stat), 0);
        zip_file_t* file = zip_fopen(archive, "assets/StreamingAssets.zip", 0);
        ASSERT_NE(file, nullptr);
        shipped.resize(stat.size);
        ASSERT_EQ(zip_fread(file, shipped.data(), shipped.size()),
                  static_cast<zip_int64_t>(shipped.size()));
        zip_fclose(file);
        zip_close(archive);
    }
    // One byte of the first entry's data: its CRC no longer matches.
    shipped[64] = static_cast<char>(shipped[64] ^ 0x5a);
    AddToPackage(package, "assets/StreamingAssets.zip", shipped);

    ProcessResult run = Host({"--network", "wifi", "--fixed-dt", "0.1", "--seconds", "5"}, package);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Native dialog 'Error!': Game data corrupted, please reinstall the "
                               "game. [Go to store] -> "
                               "https://play.google.com/apps/testing/com.quorvane.demo"));
    EXPECT_EQ(Count(log, "Native dialog"), 1);
    for (const char* never : {"Launch dialog", "App info", "appsflyer init!", "checkversion",
                              "SplitObb", "Initialize OK"}) {
        EXPECT_THAT(log, testing::Not(HasSubstr(never)));
    }
}

TEST_F(LaunchHost, DisabledHotFixesGoFromTheNetworkCheckToTheScripts) {
    // The demo package with "disablehotfix.txt" in its package content directory.
    std::string package = m_dir / "package.zip";
    std::filesystem::copy_file(*s_demo / "package.zip", package);
    AddToPackage(package, "assets/disablehotfix.txt", "off");

    // No content server: the launch must not need one.
    m_dir.Write("persistent/hackupdateurl.txt",
                "https://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/ko");
    ProcessResult run = Host({"--network", "wifi", "--seconds", "30", "--until-scripts"}, package);
    std::string log = Log();
    ASSERT_EQ(run.exitCode, 0) << run.err << log;
    EXPECT_THAT(log, HasSubstr("disable hotfix!"));
    EXPECT_THAT(log, HasSubstr("App info: v1.0.0-1-0.1-0\n"));
    EXPECT_THAT(log, testing::Not(HasSubstr("checkversion file url")));
    EXPECT_THAT(log, HasSubstr("Initialize OK!!!"));
}

TEST_F(LaunchHost, TheGemButtonBuysGemsThroughTheStoreAndTheScriptsConfirm) {
    // Content 1.0.0 as shipped: no content server needed.
    std::string package = m_dir / "package.zip";
    std::filesystem::copy_file(*s_demo / "package.zip", package);
    AddToPackage(package, "assets/disablehotfix.txt", "off");
    m_dir.Write("persistent/hackupdateurl.txt",
                "https://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/ko");
    // The launch reaches the scripts in a few seconds; the tap comes well after.
    ProcessResult run = Host({"--network", "wifi", "--seconds", "13", "--store",
                              std::string(VANTROK_SOURCE_DIR) + "/examples/demo/store.json",
                              "--tap", "main/GameRoot/MainPanel(Clone)/GemButton@9"},
                             package);
    std::string log = Log();
    ASSERT_EQ(run.exitCode, 0) << run.err << log;
    for (const char* line :
         {"init result = True\n", "demo: the store sells com.quorvane.gem250 for $4.99 (USD)\n",
          "demo: buying com.quorvane.gem250\n", "send result to server!\n",
          "demo: the server grants com.quorvane.gem250 of order GPA.",
          "confirmBuyProduct : com.quorvane.gem250\n"}) {
        EXPECT_THAT(log, HasSubstr(line));
    }
    std::string ledger =
        engine::ReadFileText(m_dir / "persistent/store/purchases.json").value_or("");
    EXPECT_EQ(Count(ledger, "\"state\": \"confirmed\""), 1) << ledger;
    EXPECT_EQ(Count(ledger, "\"state\": \"pending\""), 0) << ledger;
}

TEST_F(LaunchHost, UntilScriptsFailsWhenTheLaunchStopsEarly) {
    ProcessResult run =
        Host({"--network", "none", "--fixed-dt", "0.1", "--seconds", "4", "--until-scripts"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_THAT(run.err, HasSubstr("the launch stopped before the scripts started"));
}

TEST_F(LaunchHost, LaunchRunsToTheScriptsAgainstTheContentServer) {
    TestCertificateAuthority ca(m_dir.Path());
    ServerCertificate cert = ca.Issue("server", "IP:127.0.0.1");
    LoopbackNginx nginx(
        {.root = *s_demo / "site", .certFile = cert.certFile, .keyFile = cert.keyFile});
    m_dir.Write("persistent/hackupdateurl.txt", nginx.Url(""));

    ProcessResult run = Host(
        {"--network", "wifi", "--ca-file", ca.CertFile(), "--seconds", "60", "--until-scripts"});
    std::string log = Log();
    ASSERT_EQ(run.exitCode, 0) << run.err << log;
    EXPECT_THAT(
        log, HasSubstr("checkversion file url = " + nginx.Url("/patch/android/appversion.json")));
    EXPECT_THAT(log, HasSubstr("Initialize OK!!!"));
    EXPECT_EQ(engine::ReadFileText(m_dir / "persistent/StreamingAssets/version.txt").value_or(""),
              "1.0.2");

    // A second start finds the content current and runs the scripts for a while, with a stay in
    // the background: the outside services' event logs show what the start-up and the demo's
    // scripts sent, and the return reaches the scripts.
    run = Host({"--network", "wifi", "--ca-file", ca.CertFile(), "--seconds", "12", "--pause-at",
                "10+0.2"});
    log = Log();
    ASSERT_EQ(run.exitCode, 0) << run.err << log;
    ASSERT_THAT(log, HasSubstr("Initialize OK!!!"));
    EXPECT_THAT(log,
                HasSubstr("info\t进入后台\ninfo\t进入前台\ninfo\tdemo: back in the foreground\n"));
    auto events = [&](const char* service) {
        return engine::ReadFileText(m_dir / (std::string("persistent/service-events/") + service))
            .value_or("");
    };
    EXPECT_THAT(events("attribution.jsonl"), HasSubstr(R"("call":"Init","args":{"devKey":)"));
    EXPECT_THAT(events("attribution.jsonl"),
                HasSubstr(R"("call":"TrackRichEvent","args":{"eventName":"demo_start",)"
                          R"("eventValues":{"package":)"));
    EXPECT_THAT(
        events("facebook.jsonl"),
        HasSubstr(R"("call":"LogAppEvent","args":{"logEvent":"demo_start","valueToSum":1.0,)"));
    EXPECT_THAT(events("crash.jsonl"), HasSubstr(R"("call":"EnableExceptionHandler")"));
    EXPECT_THAT(events("push.jsonl"),
                HasSubstr(R"("call":"Subscribe","args":{"topic":"Tarnwicket")"));
}

// A screenshot as a picture to read pixels from (origin lower left, y up).
std::unique_ptr<engine::RenderTarget> Picture(const std::string& png) {
    auto loaded = engine::Texture::Load(png);
    if (!loaded) {
        ADD_FAILURE() << loaded.error();
        return nullptr;
    }
    std::shared_ptr<engine::Texture> shot = *loaded;
    auto picture = std::make_unique<engine::RenderTarget>(shot->Width(), shot->Height());
    picture->DrawQuad(shot.get(),
                      {0, 0, static_cast<float>(shot->Width()), static_cast<float>(shot->Height())},
                      engine::Color::White());
    return picture;
}

// The share of pixels (every other one) that differ between two pictures inside a box.
double ChangedShare(const engine::RenderTarget& a, const engine::RenderTarget& b,
                    engine::Rect box) {
    int changed = 0;
    int total = 0;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); y += 2) {
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); x += 2) {
            engine::Color ca = a.ReadPixel(x, y);
            engine::Color cb = b.ReadPixel(x, y);
            changed += std::abs(ca.r - cb.r) + std::abs(ca.g - cb.g) + std::abs(ca.b - cb.b) > 0.1f;
            ++total;
        }
    }
    return total > 0 ? static_cast<double>(changed) / total : 0;
}

TEST_F(LaunchHost, TheMainPanelSlidesInAndItsButtonPunches) {
    TestCertificateAuthority ca(m_dir.Path());
    ServerCertificate cert = ca.Issue("server", "IP:127.0.0.1");
    {
        LoopbackNginx nginx(
            {.root = *s_demo / "site", .certFile = cert.certFile, .keyFile = cert.keyFile});
        m_dir.Write("persistent/hackupdateurl.txt", nginx.Url(""));
        ProcessResult install = Host({"--network", "wifi", "--ca-file", ca.CertFile(), "--seconds",
                                      "60", "--until-scripts"});
        ASSERT_EQ(install.exitCode, 0) << install.err << Log();
    }
    // Content 1.0.2 installed and hot fixes off: the launch needs no server and no thread, so on
    // a fixed frame time it reaches the scripts on the same frame every run (the panel opens on
    // frame 51; its list slides in for 0.8 s, 16 frames, then the button punches for 0.5 s). The
    // player is past the tutorial, whose guide would dim the panel a few frames after it opens.
    ASSERT_TRUE(FinishDemoTutorial(m_dir / "persistent"));
    std::string package = m_dir / "package.zip";
    std::filesystem::copy_file(*s_demo / "package.zip", package);
    AddToPackage(package, "assets/disablehotfix.txt", "off");
    auto shotAt = [&](int frames) {
        std::string shot = m_dir / ("shot" + std::to_string(frames) + ".png");
        std::filesystem::remove(LogFile());
        ProcessResult run = Host({"--network", "wifi", "--fixed-dt", "0.05", "--frames",
                                  std::to_string(frames), "--screenshot", shot},
                                 package);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(Log(), HasSubstr("demo: main panel open")) << "by frame " << frames;
        return Picture(shot);
    };
    auto sliding = shotAt(53);
    auto punching = shotAt(70);
    auto resting = shotAt(100);
    ASSERT_TRUE(sliding && punching && resting);
    const engine::Rect list{240, 780, 600, 360};
    const engine::Rect listRight{600, 800, 230, 320};
    const engine::Rect button{380, 50, 320, 110};
    EXPECT_GT(ChangedShare(*sliding, *resting, listRight), 0.5) << "the list is still coming in";
    EXPECT_LT(ChangedShare(*punching, *resting, list), 0.01) << "and then rests where it belongs";
    EXPECT_GT(ChangedShare(*punching, *resting, button), 0.05) << "the button punches";
    EXPECT_LT(ChangedShare(*sliding, *resting, button), 0.01) << "only after the list lands";
}

// The demo's game server, run here on a thread of its own, with the lines it logs.
class GameServerThread {
public:
    GameServerThread() {
        demo_server::ServerOptions options;
        options.productGems = {{"com.quorvane.gem250", 250}};
        options.log = [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_log += line + "\n";
        };
        m_server = std::make_unique<demo_server::GameServer>(m_io, options);
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~GameServerThread() {
        asio::post(m_io, [this] { m_server->Stop(); });
        m_thread.join();
    }
    uint16_t Port() const { return m_server->Port(); }
    std::string Log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    asio::io_context m_io;
    std::unique_ptr<demo_server::GameServer> m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_log;
};

// The share of the box's pixels (every second one each way) that match.
template <class Match>
double MatchingShare(const engine::RenderTarget& picture, engine::Rect box, Match match) {
    int matching = 0;
    int total = 0;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); y += 2) {
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); x += 2) {
            matching += match(picture.ReadPixel(x, y));
            ++total;
        }
    }
    return total > 0 ? static_cast<double>(matching) / total : 0;
}

std::string Describe(engine::Color c) {
    return "rgb " + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

TEST_F(LaunchHost, TheTourVisitsEveryScreenWithTheGameServer) {
    TestCertificateAuthority ca(m_dir.Path());
    ServerCertificate cert = ca.Issue("server", "IP:127.0.0.1");
    LoopbackNginx nginx(
        {.root = *s_demo / "site", .certFile = cert.certFile, .keyFile = cert.keyFile});
    m_dir.Write("persistent/hackupdateurl.txt", nginx.Url(""));
    GameServerThread game;
    m_dir.Write("persistent/gameserver.txt", "127.0.0.1:" + std::to_string(game.Port()));
    ProcessResult install = Host(
        {"--network", "wifi", "--ca-file", ca.CertFile(), "--seconds", "60", "--until-scripts"});
    ASSERT_EQ(install.exitCode, 0) << install.err << Log();

    // Content current: the second start reaches the scripts in a few seconds, and the tour waits
    // well beyond that. The first run's tutorial points at the heroes button: the tour taps it
    // first, trains the hero on the heroes screen by holding a button, and comes back.
    const std::string panel = "main/GameRoot/MainPanel(Clone)";
    const std::string heroes = "main/GameRoot/HeroesScreen(Clone)";
    auto shot = [&](const char* name) { return m_dir / (std::string(name) + ".png"); };
    ProcessResult run =
        Host({"--network",       "wifi",
              "--ca-file",       ca.CertFile(),
              "--seconds",       "47.5",
              "--store",         std::string(VANTROK_SOURCE_DIR) + "/examples/demo/store.json",
              "--screenshot-at", "1=" + shot("launch"),
              "--screenshot-at", "13=" + shot("tutorial"),
              "--tap",           panel + "/HeroesButton@14",
              "--screenshot-at", "16=" + shot("heroes"),
              "--press",         heroes + "/TrainButton@17+2.5",
              "--screenshot-at", "17.9=" + shot("training"),
              "--screenshot-at", "19.5=" + shot("trained"),
              "--tap",           heroes + "/BackButton@21",
              "--screenshot-at", "23=" + shot("main"),
              "--tap",           panel + "/ChatStrip(Clone)/WaveButton@24",
              "--screenshot-at", "26=" + shot("chat"),
              "--tap",           panel + "/GemButton@27",
              "--screenshot-at", "30=" + shot("gems"),
              "--tap",           panel + "/EventButton@31",
              "--screenshot-at", "33=" + shot("festival"),
              "--tap",           panel + "/InventoryButton@34",
              "--screenshot-at", "36=" + shot("inventory"),
              "--drag",          "540,220>540,1880@37+0.6",
              "--drag",          "540,220>540,1880@38.5+0.6",
              "--drag",          "540,220>540,1880@40+0.6",
              "--drag",          "540,220>540,1880@41.5+0.6",
              "--screenshot-at", "44.5=" + shot("scrolled"),
              "--tap",           panel + "/Inventory/Header/Close@45.5",
              "--screenshot-at", "46.5=" + shot("closed")});
    const std::string log = Log();
    ASSERT_EQ(run.exitCode, 0) << run.err << log;
    EXPECT_THAT(log, HasSubstr("demo: connected to the game server"));
    EXPECT_THAT(log, HasSubstr("demo: chat Ada: *waves*"));
    EXPECT_THAT(log, HasSubstr("demo: the server grants 250 gems for order GPA."));
    EXPECT_THAT(log, HasSubstr("confirmBuyProduct : com.quorvane.gem250"));
    const std::string served = game.Log();
    EXPECT_THAT(served, HasSubstr("hello Ada\n"));
    EXPECT_THAT(served, HasSubstr("chat Ada: Hi all! Playing content 1.0.2\n"));
    EXPECT_THAT(served, HasSubstr("chat Ada: *waves*\n"));
    EXPECT_EQ(Count(served, " granted com.quorvane.gem250"), 1) << served;
    // What the outside services heard of the tour: the granted purchase's revenue and score, and
    // a milestone's achievement.
    auto events = [&](const char* service) {
        return engine::ReadFileText(m_dir / (std::string("persistent/service-events/") + service))
            .value_or("");
    };
    const std::string attribution = events("attribution.jsonl");
    EXPECT_THAT(attribution, HasSubstr(R"("af_content_id":"com.quorvane.gem250")"));
    EXPECT_THAT(attribution, HasSubstr(R"("eventName":"demo_inventory")"));
    EXPECT_THAT(events("facebook.jsonl"), HasSubstr(R"("call":"LogPurchase")"));
    const std::string playGames = events("playgames.jsonl");
    EXPECT_THAT(playGames, HasSubstr(R"("achievementId":"achievement_collector")"));
    EXPECT_THAT(playGames, HasSubstr(R"("call":"ReportScore","args":{"score":250,)"));
    EXPECT_THAT(log, HasSubstr("demo: tutorial step 'heroes' done"));
    EXPECT_THAT(log, HasSubstr("demo: the hero trained to level 2"));

    auto launch = Picture(shot("launch"));
    auto main = Picture(shot("main"));
    auto chat = Picture(shot("chat"));
    auto gems = Picture(shot("gems"));
    auto festival = Picture(shot("festival"));
    ASSERT_TRUE(launch && main && chat && gems && festival);
    // Pixels in a 1080 x 1920 frame, origin lower left.
    const engine::Color night = launch->ReadPixel(540, 960);
    EXPECT_LT(night.r + night.g + night.b, 0.5f) << "the launch screen: " << Describe(night);
    const engine::Color sky = main->ReadPixel(540, 500);
    EXPECT_TRUE(sky.b > 0.85f && sky.r < 0.8f) << "the sky: " << Describe(sky);
    const engine::Color strip = main->ReadPixel(800, 1380);
    EXPECT_LT(strip.b, 0.5f) << "the chat strip over it: " << Describe(strip);
    const engine::Rect fourthLine{90, 1395, 400, 30};
    EXPECT_GT(ChangedShare(*main, *chat, fourthLine), 0.02) << "the wave shows in the chat";
    const engine::Rect gemCount{360, 1700, 120, 50};
    EXPECT_GT(ChangedShare(*chat, *gems, gemCount), 0.05) << "the granted gems are counted";
    const engine::Color flag = festival->ReadPixel(541, 1072);
    EXPECT_TRUE(flag.r > 0.7f && flag.g < 0.4f) << "the festival's red flag: " << Describe(flag);

    // The inventory: the bag's red dot shows until it opens; the grid's cards, with dots on the
    // new items; four drags carry it far down.
    EXPECT_THAT(log, HasSubstr("demo: inventory open with 100,000 items"));
    auto inventory = Picture(shot("inventory"));
    auto scrolled = Picture(shot("scrolled"));
    auto closed = Picture(shot("closed"));
    ASSERT_TRUE(inventory && scrolled && closed);
    auto red = [](engine::Color c) { return c.r > 0.8f && c.g < 0.3f && c.b < 0.3f; };
    const engine::Color bagDot = festival->ReadPixel(1036, 315);
    EXPECT_TRUE(red(bagDot)) << "the bag's dot before: " << Describe(bagDot);
    const engine::Color bagAfter = closed->ReadPixel(1036, 315);
    EXPECT_FALSE(red(bagAfter)) << "and after the inventory: " << Describe(bagAfter);
    const engine::Color potion = inventory->ReadPixel(178, 1560);
    EXPECT_TRUE(red(potion)) << "item 1, a ruby potion: " << Describe(potion);
    const engine::Color card = inventory->ReadPixel(105, 1440);
    EXPECT_TRUE(card.b > card.r + 0.1f) << "on its card: " << Describe(card);
    const engine::Color newDot = inventory->ReadPixel(510, 1638);
    EXPECT_TRUE(red(newDot)) << "item 2 is new: " << Describe(newDot);
    const engine::Color oldCorner = inventory->ReadPixel(268, 1638);
    EXPECT_FALSE(red(oldCorner)) << "item 1 is not: " << Describe(oldCorner);
    const engine::Rect grid{60, 200, 960, 1340};
    EXPECT_GT(ChangedShare(*inventory, *scrolled, grid), 0.1) << "the grid has scrolled";
    // Where it came to rest: rows down (items 50 to 100 at a few frames a second, more when the
    // frames come faster).
    const std::string rest = "demo: inventory at items ";
    const size_t at = log.rfind(rest);
    ASSERT_NE(at, std::string::npos) << log;
    const int first = std::atoi(log.c_str() + at + rest.size());
    EXPECT_GT(first, 16) << log.substr(at, 60);

    auto tutorial = Picture(shot("tutorial"));
    auto heroesShot = Picture(shot("heroes"));
    auto training = Picture(shot("training"));
    auto trained = Picture(shot("trained"));
    ASSERT_TRUE(tutorial && heroesShot && training && trained);
    // The guide darkens the panel but not the hole around the heroes button (lower right).
    const engine::Color dimmed = tutorial->ReadPixel(540, 700);
    EXPECT_TRUE(dimmed.b < 0.35f && dimmed.r + dimmed.g + dimmed.b < 0.8f)
        << "the sky under the guide: " << Describe(dimmed);
    const engine::Color litSky = main->ReadPixel(540, 700);
    EXPECT_GT(litSky.b, 0.85f) << "the same sky once the step is done: " << Describe(litSky);
    const engine::Color hole = tutorial->ReadPixel(805, 340);
    EXPECT_GT(hole.b, 0.85f) << "the sky inside the hole: " << Describe(hole);
    const engine::Color heroesButton = tutorial->ReadPixel(830, 370);
    EXPECT_TRUE(heroesButton.r > 0.4f && heroesButton.g < 0.45f && heroesButton.b > 0.6f)
        << "the heroes button in it: " << Describe(heroesButton);
    // The heroes screen: its night backdrop, the animating hero; the training button shrinks
    // while held, and its bar fills and stays full while the hero celebrates the level.
    const engine::Color backdrop = heroesShot->ReadPixel(100, 1000);
    EXPECT_TRUE(backdrop.b > 0.2f && backdrop.b < 0.4f && backdrop.g < 0.2f)
        << "the heroes screen: " << Describe(backdrop);
    const engine::Rect hero{240, 930, 300, 540};
    EXPECT_GT(ChangedShare(*heroesShot, *training, hero), 0.01) << "the hero moves";
    const engine::Color buttonEdge = heroesShot->ReadPixel(319, 600);
    EXPECT_TRUE(buttonEdge.g > 0.5f && buttonEdge.r < 0.35f)
        << "the training button's edge: " << Describe(buttonEdge);
    const engine::Color heldEdge = training->ReadPixel(319, 600);
    EXPECT_LT(heldEdge.g, 0.2f) << "inside the edge once the held button shrinks: "
                                << Describe(heldEdge);
    // Labels take their style from the style library: the title's of content 1.0.2 is gold.
    const engine::Rect title{200, 1780, 680, 100};
    auto golden = [](engine::Color c) { return c.r > 0.85f && c.g > 0.65f && c.b < 0.45f; };
    EXPECT_GT(MatchingShare(*main, title, golden), 0.05) << "the festival's golden title";
    auto gold = [](engine::Color c) { return c.r > 0.9f && c.g > 0.6f && c.b < 0.35f; };
    EXPECT_FALSE(gold(heroesShot->ReadPixel(351, 720))) << "the bar starts empty";
    EXPECT_TRUE(gold(training->ReadPixel(351, 720))) << "the hold fills it";
    EXPECT_TRUE(gold(trained->ReadPixel(836, 720))) << "to the end";
    const engine::Rect levelDigit{570, 1530, 50, 50};
    EXPECT_GT(ChangedShare(*heroesShot, *trained, levelDigit), 0.03) << "the level shown goes up";
}

TEST_F(LaunchHost, TheTipStripGoesAndTheMainPanelKeepsItsTextures) {
    // Content 1.0.0 as shipped shows a tip strip for 4 s that releases its bundle, and with it the
    // backgrounds bundle that the main panel shares.
    std::string package = m_dir / "package.zip";
    std::filesystem::copy_file(*s_demo / "package.zip", package);
    AddToPackage(package, "assets/disablehotfix.txt", "off");
    std::string shot = m_dir / "after-tip.png";
    // The sky below is the panel's: a player past the tutorial, whose guide would dim it.
    ASSERT_TRUE(FinishDemoTutorial(m_dir / "persistent"));
    ProcessResult run =
        Host({"--network", "wifi", "--fixed-dt", "0.05", "--frames", "200", "--screenshot", shot},
             package);
    ASSERT_EQ(run.exitCode, 0) << run.err << Log();
    EXPECT_THAT(Log(), HasSubstr("prefabs/tips.vantrok has been unloaded successfully"));
    auto picture = Picture(shot);
    ASSERT_TRUE(picture);
    const engine::Color sky = picture->ReadPixel(540, 500);
    EXPECT_TRUE(sky.b > 0.85f && sky.r < 0.8f) << "the sky: " << Describe(sky);
}

TEST_F(LaunchHost, TheCityViewOpensAndADragMovesTheTownThenTheLevelMapShows) {
    // Content 1.0.0 as shipped: no content server needed.
    std::string package = m_dir / "package.zip";
    std::filesystem::copy_file(*s_demo / "package.zip", package);
    AddToPackage(package, "assets/disablehotfix.txt", "off");
    m_dir.Write("persistent/hackupdateurl.txt",
                "https://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/ko");
    ASSERT_TRUE(FinishDemoTutorial(m_dir / "persistent"));
    auto shot = [&](const char* name) { return m_dir / (std::string(name) + ".png"); };
    // Town frames are slow under the sanitizers on a loaded machine: the drag (four moves on
    // frames of their own at least) gets a wide margin before the next shot.
    ProcessResult run =
        Host({"--network", "wifi", "--seconds", "40", "--tap",
              "main/GameRoot/MainPanel(Clone)/CityButton(Clone)@9", "--screenshot-at",
              "13=" + shot("city"), "--drag", "540,700>540,1300@14+1", "--screenshot-at",
              "32=" + shot("dragged"), "--tap", "main/CityView/CityHud(Clone)/MapButton@33",
              "--screenshot-at", "38=" + shot("map")},
             package);
    std::string log = Log();
    ASSERT_EQ(run.exitCode, 0) << run.err << log;
    EXPECT_THAT(log, HasSubstr("demo: city view open\n"));
    auto city = Picture(shot("city"));
    auto dragged = Picture(shot("dragged"));
    auto map = Picture(shot("map"));
    ASSERT_TRUE(city && dragged && map);
    // The town's grass where the panel was.
    int grassy = 0, total = 0;
    for (int y = 0; y < city->Height(); y += 20) {
        for (int x = 0; x < city->Width(); x += 20, ++total) {
            engine::Color c = city->ReadPixel(x, y);
            grassy += c.g > c.r + 0.1f && c.g > c.b + 0.1f;
        }
    }
    EXPECT_GT(grassy, total / 5);
    // The drag up lowers the town's camera towards the street; then the sandy level map.
    const engine::Color grass = city->ReadPixel(100, 400), street = dragged->ReadPixel(100, 400);
    EXPECT_TRUE(grass.g > grass.r + 0.1f && grass.g > grass.b + 0.1f) << Describe(grass);
    EXPECT_TRUE(street.b > street.g && street.g < street.r + 0.05f) << Describe(street);
    EXPECT_GT(ChangedShare(*city, *dragged, {0, 200, 1080, 1500}), 0.2) << "the town moved";
    const engine::Color sand = map->ReadPixel(540, 960);
    EXPECT_TRUE(sand.r > 0.75f && sand.g > 0.65f && sand.b < sand.r - 0.2f) << Describe(sand);
}

} // namespace
} // namespace vantrok::test
