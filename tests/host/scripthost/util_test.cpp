/*
 * Checks the static helpers of Util and a few constants, from C++ and, where scripts use them too,
 * through Lua. The helpers take no engine as an argument, so a test that depends on the platform
 * or the scene first creates an engine with the facts it needs. The script tests bind the classes
 * before they create a Lua state. CallMethod needs more: it finds its Lua state through the
 * manager registered in the facade, so that manager has to be added first.
 */
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/net/reachability.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/host_bindings.h"
#include "host/scripthost/lua_manager.h"
#include "host/scripthost/util.h"
#include "script/lua_state.h"
#include "tests/common/temp_dir.h"

namespace {

using host::Platform;
using host::Util;

// An engine whose application facts are those of a phone or desktop install.
engine::EngineDef On(Platform platform) {
    engine::EngineDef def;
    def.app.platform = platform;
    // On Android the data path is the package file itself and not a directory, which is why the
    // content path expected for it is a jar address that ends in "!/assets/".
    def.app.dataPath = platform == Platform::Android ? "/data/app/com.quorvane.game/base.apk"
                                                     : "/opt/game/Game_Data";
    def.app.persistentDataPath = "/data/files";
    def.app.temporaryCachePath = "/data/cache";
    return def;
}

TEST(UtilPaths, DirectoriesOnEveryPlatform) {
    struct Case {
        Platform platform;
        const char* dataPath;
        const char* contentPath;
        const char* relativePath;
    };
    const std::vector<Case> cases = {
        {Platform::Android, "/data/files/StreamingAssets/",
         "jar:file:///data/app/com.quorvane.game/base.apk!/assets/",
         "file:////data/files/StreamingAssets/"},
        {Platform::Ios, "/data/files/StreamingAssets/", "/opt/game/Game_Data/Raw/",
         "file:////data/files/StreamingAssets/"},
        {Platform::OsxEditor, "/opt/game/StreamingAssets/", "/opt/game/Game_Data/StreamingAssets/",
         "file:////opt/game/StreamingAssets/"},
        {Platform::WindowsEditor, "/data/files/StreamingAssets/",
         "/opt/game/Game_Data/StreamingAssets/", "file:////data/files/StreamingAssets/"},
        {Platform::Linux, "/data/files/StreamingAssets/", "/opt/game/Game_Data/StreamingAssets/",
         "file:///opt/game/Game_Data/StreamingAssets/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(engine::ToString(c.platform));
        // Each pass has an engine of its own, and the calls below read their paths from its facts.
        engine::Engine engine(On(c.platform));
        EXPECT_EQ(Util::DataPath(), c.dataPath);
        EXPECT_EQ(Util::AppContentPath(), c.contentPath);
        EXPECT_EQ(Util::GetRelativePath(), c.relativePath);
    }
}

// DataPath and AppContentPath end in a slash, so a caller appends the bare file name. luaResDir
// does not end in one, although zbsDir below it does.
TEST(UtilPaths, FilesAreAppendedWithoutASeparator) {
    engine::Engine engine(On(Platform::Android));
    EXPECT_EQ(Util::DataPath() + "version.txt", "/data/files/StreamingAssets/version.txt");
    EXPECT_EQ(Util::AppContentPath() + "zipNum.txt",
              "jar:file:///data/app/com.quorvane.game/base.apk!/assets/zipNum.txt");
    EXPECT_EQ(host::LuaConst::luaResDir(), "/data/files/Android/Lua");
    EXPECT_EQ(host::LuaConst::zbsDir(), "/data/files/Android/Lua/mobdebug/");
}

TEST(UtilHelpers, TextAndNumberHelpers) {
    // Uid gives the text after the last underscore: the whole text when there is none, and an
    // empty one when the underscore comes last.
    EXPECT_EQ(Util::Uid("hero_12_345"), "345");
    EXPECT_EQ(Util::Uid("plain"), "plain");
    EXPECT_EQ(Util::Uid("trailing_"), "");
    // Float rounds to two decimals and does not cut: -2.675001 is nearer to -2.68 than to -2.67,
    // which cutting would give.
    EXPECT_FLOAT_EQ(Util::Float(3.14159), 3.14f);
    EXPECT_FLOAT_EQ(Util::Float(-2.675001), -2.68f);
    EXPECT_EQ(Util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_GT(Util::GetTime(), 1700000000000);
}

TEST(UtilHelpers, FileHelpersReadOrLogTheFailure) {
    vantrok::test::TempDir dir;
    auto path = dir.Write("a.txt", "abc");
    EXPECT_EQ(Util::md5file(path), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Util::GetFileText(path), "abc");

    // The sink is installed after the successful reads, so the two entries counted below are the
    // two failures, one from each helper. A file that cannot be read gives an empty text, not an
    // exception.
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(log);
    EXPECT_EQ(Util::md5file(dir / "missing"), "");
    EXPECT_EQ(Util::GetFileText(dir / "missing"), "");
    EXPECT_EQ(log->Entries().size(), 2u);
    EXPECT_TRUE(log->ContainsSubstring("missing"));
}

TEST(AppConst, SettingsStartAsGiven) {
    // The addresses are checked at their ends only, so the part between may change without failing
    // this test.
    EXPECT_TRUE(std::string_view(host::AppConst::WebUrl).starts_with("https://"));
    EXPECT_TRUE(std::string_view(host::AppConst::WebUrl).ends_with("/ko"));
    EXPECT_TRUE(std::string_view(host::AppConst::updateCheckUrl)
                    .ends_with("/gm/index.php?p=front&c=Link&act=version"));
    EXPECT_EQ(host::AppConst::channel, "gp");
    EXPECT_EQ(host::AppConst::unzipOverFile, "unziped.txt");
}

} // namespace

namespace {

// Child follows a path down from the object, while Peer starts beside it, among its parent's
// children. A root has no parent, so there Peer starts from the scene's roots: "Root/A" seen from
// Root leads back to A. A null object or an unknown path gives null.
TEST(UtilScene, ChildPeerAndClearChild) {
    engine::Engine engine;
    engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
    (void)engine.Scenes().LoadScene("main");
    auto* root = engine::GameObject::Create("Root");
    auto* a = engine::GameObject::Create("A");
    auto* b = engine::GameObject::Create("B");
    auto* deep = engine::GameObject::Create("Deep");
    a->SetParent(root);
    b->SetParent(root);
    deep->SetParent(b);
    auto* other = engine::GameObject::Create("Other");

    EXPECT_EQ(Util::Child(root, "B/Deep"), deep);
    EXPECT_EQ(Util::Child(root, "Missing"), nullptr);
    EXPECT_EQ(Util::Child(nullptr, "A"), nullptr);
    EXPECT_EQ(Util::Peer(a, "B"), b);
    EXPECT_EQ(Util::Peer(a, "B/Deep"), deep);
    EXPECT_EQ(Util::Peer(root, "Other"), other);
    EXPECT_EQ(Util::Peer(root, "Root/A"), a);

    // Scripts pass either the scene object or its transform.
    script::LuaState state((host::BindScriptClasses(), script::Bindings::Global()));
    auto r = state.DoString(R"(
        local root, a = GameObject.Find("Root"), GameObject.Find("Root/A")
        return Util.Child(root, "B/Deep"), Util.Child(root.transform, "B/Deep"),
               Util.Peer(a, "B"), Util.Peer(a.transform, "B"), Util.Child(nil, "A")
    )");
    ASSERT_EQ(r.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].To<engine::GameObject*>(), i < 2 ? deep : b) << i;
    }
    EXPECT_TRUE(r[4].IsNil());

    // The list of children is checked after a frame, by which time the destroyed objects have left
    // it.
    Util::ClearChild(root->transform());
    engine.Step(0.1);
    EXPECT_TRUE(root->children().empty());
}

// Any connection counts as available, but only the local network counts as wifi, so mobile data
// gives true and false.
TEST(UtilDevice, NetworkFactsFollowTheDevice) {
    struct Case {
        engine::NetworkReachability reachability;
        bool available;
        bool wifi;
    };
    for (const Case& c : {Case{engine::NetworkReachability::NotReachable, false, false},
                          Case{engine::NetworkReachability::ViaMobileData, true, false},
                          Case{engine::NetworkReachability::ViaLocalAreaNetwork, true, true}}) {
        engine::ScopedReachability scoped(c.reachability);
        EXPECT_EQ(Util::NetAvailable(), c.available);
        EXPECT_EQ(Util::IsWifi(), c.wifi);
    }
    // The integer range leaves out its upper bound, so Random(3, 6) gives 3, 4 or 5, while the
    // float range may reach its own. Equal integer bounds return that number instead of failing on
    // an empty range.
    for (int i = 0; i < 50; ++i) {
        int n = Util::Random(3, 6);
        EXPECT_TRUE(n >= 3 && n < 6);
        float f = Util::Random(0.5f, 0.75f);
        EXPECT_TRUE(f >= 0.5f && f <= 0.75f);
    }
    EXPECT_EQ(Util::Random(4, 4), 4);

    // Scripts have one kind of number: whole bounds give an integer range, others a float range.
    script::LuaState state((host::BindScriptClasses(), script::Bindings::Global()));
    // Random(1, 2.5) has one whole and one fractional bound and must be a float range. Fifty draws
    // have to show at least one fraction; an integer range would never show any.
    auto r = state.DoString(R"(
        local ints, floats, fractions = true, true, false
        for _ = 1, 50 do
            local n = Util.Random(3, 6)
            ints = ints and n >= 3 and n < 6 and n % 1 == 0
            local f = Util.Random(0.5, 0.75)
            floats = floats and f >= 0.5 and f <= 0.75
            fractions = fractions or Util.Random(1, 2.5) % 1 ~= 0
        end
        return ints, floats, fractions
    )");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].AsBoolean());
    EXPECT_TRUE(r[1].AsBoolean());
    EXPECT_TRUE(r[2].AsBoolean());
}

TEST(UtilScripts, CallMethodGoesThroughTheLuaManager) {
    engine::Engine engine;
    engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
    (void)engine.Scenes().LoadScene("main");
    engine::GameObject::Create("GameManager");
    // The facade outlives a single test, so it is released before use. No Lua manager is
    // registered at this point, and CallMethod answers that with an empty list.
    host::AppFacade::Release();
    host::AppFacade::Instance().Facade::Release();
    EXPECT_TRUE(Util::CallMethod("M", "f").empty());

    host::BindScriptClasses();
    auto* lua = host::AppFacade::Instance().AddManager<host::LuaManager>(host::ManagerName::Lua);
    lua->Runtime().State().DoString("M = { f = function(a, b) return a + b end }");
    auto results = Util::CallMethod("M", "f", 2, 3);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].AsNumber(), 5);
    // Here the call starts in a script, passes through the C++ helper and returns to the same
    // manager's Lua state.
    EXPECT_EQ(
        lua->Runtime().State().DoString("return Util.CallMethod('M', 'f', 4, 5)")[0].AsNumber(), 9);
    // Arguments keep their places, nils included.
    lua->Runtime().State().DoString(R"(
        M.shape = function(...)
            local parts = { select('#', ...) }
            for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
            return table.concat(parts, ",")
        end
    )");
    // The first part is the number of arguments received, which shows that a leading nil keeps its
    // place: (nil, 2) must arrive as "2,nil,2". The second call does the same with eight
    // arguments.
    auto shape =
        lua->Runtime().State().DoString("return Util.CallMethod('M', 'shape', nil, 2), "
                                        "Util.CallMethod('M', 'shape', 1, 2, 3, 4, 5, 6, 7, 8)");
    ASSERT_EQ(shape.size(), 2u);
    EXPECT_EQ(shape[0].AsString(), "2,nil,2");
    EXPECT_EQ(shape[1].AsString(), "8,1,2,3,4,5,6,7,8");
    // Releases the facade and its manager while the engine is still alive; the engine is destroyed
    // when the function returns.
    host::AppFacade::Release();
}

// Util.Int cuts the fraction; a number no 32-bit integer can hold is a script error.
TEST(UtilScripts, IntOfANumberOutOfRangeIsAScriptError) {
    // The comma operator runs the binding first and then hands the global bindings to the state,
    // so the classes are known before the state is built.
    script::LuaState state((host::BindScriptClasses(), script::Bindings::Global()));
    // No argument gives 0, and the cut goes towards zero, so -2.7 becomes -2. The fraction goes
    // before the range counts: 2147483647.5 still fits as 2147483647.
    auto r = state.DoString(
        "return Util.Int(), Util.Int(-2.7), Util.Int(2147483647.5), Util.Int(-2147483648)");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].AsNumber(), 0);
    EXPECT_EQ(r[1].AsNumber(), -2);
    EXPECT_EQ(r[2].AsNumber(), 2147483647);
    EXPECT_EQ(r[3].AsNumber(), -2147483648.0);
    // The first two values lie one step outside the range on either side; the last three are not a
    // number and the two infinities, which a plain cast to an integer could not represent. pcall
    // turns the error into a false result and a message to examine.
    for (const char* value : {"2147483648", "-2147483649", "1e20", "0/0", "1/0", "-1/0"}) {
        SCOPED_TRACE(value);
        auto bad = state.DoString(std::string("local ok, err = pcall(Util.Int, ") + value +
                                  ") return ok, tostring(err)");
        EXPECT_FALSE(bad[0].AsBoolean());
        EXPECT_NE(bad[1].AsString().find("32-bit integer"), std::string::npos) << bad[1].AsString();
    }
}

} // namespace
