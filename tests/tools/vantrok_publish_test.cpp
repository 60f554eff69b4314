/*
 * Runs the `vantrok-publish` tool on small content trees in a temporary folder and checks its
 * files, exit status and messages. The first test publishes 1.0.0 to 1.0.1 to 1.0.2, then installs
 * both archives over a copy of the oldest tree and compares the result with the newest. The second
 * publishes 1 to 2, then asks for steps that must fail and checks that the site stays as it was.
 * The order of the publish calls matters, because a step has to start from the last version that
 * the site's version.manifest lists.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/zip/zip_reader.h"
#include "host/patch/patcher.h"
#include "tests/common/temp_dir.h"
#include "tests/tools/run_tool.h"

namespace tools {
namespace {

using test::RunTool;
using test::ToolResult;

// Fills the text from a linear congruential generator, so one seed gives the same bytes in each
// run. The unsigned seed wraps on overflow, which is well defined. The top byte is used because
// the low bits of such a generator repeat quickly: seed 1 becomes 1103527590, whose top byte is
// 65, the letter A.
std::string Pattern(size_t size, uint32_t seed) {
    std::string text(size, '\0');
    for (char& c : text) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 24);
    }
    return text;
}

// Builds the command line for one step. The trees are looked up in `dir` by version, so a step
// from 1 to 2 reads tree-1 and tree-2. The package version is fixed at 1.0.0, which is why results
// are found under v1.0.0 whatever versions the step joins.
ToolResult Publish(const vantrok::test::TempDir& dir, const std::string& from,
                   const std::string& to, std::vector<std::string> extra = {},
                   const std::string& out = "site") {
    std::vector<std::string> args = {"--previous-tree",
                                     dir / ("tree-" + from),
                                     "--next-tree",
                                     dir / ("tree-" + to),
                                     "--platform",
                                     "android",
                                     "--package-version",
                                     "1.0.0",
                                     "--from",
                                     from,
                                     "--to",
                                     to,
                                     "--out",
                                     dir / out};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool("vantrok-publish", args);
}

// Installs one patch archive into `installed` as the device does: del, new, and mod through
// delta files when the installed file's MD5 differs.
void InstallArchive(const std::string& archive, const std::string& installed,
                    const vantrok::test::TempDir& scratch) {
    // The ASSERT macros return from this helper alone, not from the test that called it, which
    // then goes on with a partly updated folder.
    auto reader = engine::ZipReader::Open(archive).value();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->ExtractAll(scratch / "unpacked"));
    auto text = engine::ReadFileText(scratch / "unpacked/update.manifest");
    ASSERT_TRUE(text);
    size_t start = 0;
    // Handles the lines that end in a newline; text after the last newline would be left out. For
    // a first line of `del|old.vantrok`, `end` is 15 and the next line starts at 16.
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text->substr(start, end - start);
        std::vector<std::string> fields;
        for (size_t from = 0, bar;; from = bar + 1) {
            // At the last field `bar` is npos and `bar - from` is a huge count, which substr cuts
            // to the end of the line. `new|version.txt` gives two fields, a mod line three, with
            // the MD5 last.
            bar = line.find('|', from);
            fields.push_back(line.substr(from, bar - from));
            if (bar == std::string::npos) {
                break;
            }
        }
        std::string target = installed + "/" + fields[1];
        if (fields[0] == "del") {
            ASSERT_TRUE(engine::RemoveAll(target));
        } else if (fields[0] == "new") {
            // A new file may sit in a folder the device lacks, such as maps/ in 1.0.1.
            ASSERT_TRUE(engine::CreateDirectories(engine::ParentPath(target)));
            ASSERT_TRUE(engine::WriteFileAtomic(
                target, *engine::ReadFileBytes(scratch / ("unpacked/" + fields[1]))));
        } else {
            ASSERT_EQ(fields[0], "mod");
            // A mod line stands for changed content, so the installed hash must differ from the
            // third field before the delta is applied and equal it afterwards.
            ASSERT_NE(engine::Md5FileHex(target), fields[2]);
            // The delta is applied against the old content of `target`, so the rebuilt file gets a
            // path of its own and is moved over the target when complete.
            host::Patcher::PatchDeltaFile(target, scratch / ("unpacked/" + fields[1] + ".delta"),
                                          scratch / "rebuilt");
            ASSERT_TRUE(engine::MoveFile(scratch / "rebuilt", target));
            ASSERT_EQ(engine::Md5FileHex(target), fields[2]);
        }
    }
    // The next archive may be unpacked through the same scratch folder and must not find leftovers
    // of this one.
    ASSERT_TRUE(engine::RemoveAll(scratch / "unpacked"));
}

void ExpectSameTree(const std::string& a, const std::string& b) {
    auto files = engine::ListFilesRecursive(a);
    ASSERT_TRUE(files);
    // The lists are compared as they come, so a missing, extra or renamed file shows up here,
    // before any content is compared.
    EXPECT_EQ(*files, engine::ListFilesRecursive(b).value());
    for (const auto& file : *files) {
        EXPECT_EQ(engine::ReadFileBytes(a + "/" + file).value(),
                  engine::ReadFileBytes(b + "/" + file).value())
            << file;
    }
}

TEST(VantrokPublishTest, StepsChainAndInstall) {
    vantrok::test::TempDir dir("publish");
    const std::string big = Pattern(6 * 1024 * 1024, 1);
    dir.Write("tree-1.0.0/version.txt", "1.0.0");
    dir.Write("tree-1.0.0/lua/main.lua.vantrok", "print('one')");
    dir.Write("tree-1.0.0/ui/atlas.vantrok", big);
    dir.Write("tree-1.0.0/old.vantrok", "gone soon");
    dir.Write("tree-1.0.0/same.vantrok", "unchanged");

    dir.Write("tree-1.0.1/lua/main.lua.vantrok", "print('two')");
    // Replaces 100 bytes by the 7 of "patched", so everything behind them moves forward by 93
    // bytes. The delta has to find that long tail again at its new offset.
    dir.Write("tree-1.0.1/ui/atlas.vantrok",
              big.substr(0, 1000000) + "patched" + big.substr(1000100));
    dir.Write("tree-1.0.1/same.vantrok", "unchanged");
    dir.Write("tree-1.0.1/maps/new.vantrok", "fresh");

    // This tree lacks the script and the atlas, so the second step deletes files that the first
    // one patched. same.vantrok changes only now, and maps/new.vantrok stays as it is.
    dir.Write("tree-1.0.2/same.vantrok", "changed at last");
    dir.Write("tree-1.0.2/maps/new.vantrok", "fresh");

    auto first = Publish(dir, "1.0.0", "1.0.1");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string site = dir / "site/patch/android/v1.0.0";
    // The first step lists both of its versions, later ones append only the new version. No
    // newline follows the last.
    EXPECT_EQ(engine::ReadFileText(site + "/version.manifest").value(), "1.0.0\n1.0.1");

    auto reader = engine::ZipReader::Open(site + "/1.0.0-1.0.1.zip").value();
    ASSERT_TRUE(reader);
    std::vector<std::string> names;
    for (const auto& entry : reader->Entries()) {
        names.push_back(entry.name);
    }
    // The order is checked too: the manifest, whole new files, deltas, then version.txt. A
    // deletion needs no entry, and same.vantrok is absent because it did not change. tree-1.0.1
    // has no version.txt, so this entry comes from the tool itself.
    EXPECT_EQ(names, (std::vector<std::string>{"update.manifest", "maps/new.vantrok",
                                               "lua/main.lua.vantrok.delta",
                                               "ui/atlas.vantrok.delta", "version.txt"}));
    auto manifest = reader->Read(*reader->Find("update.manifest"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(std::string(manifest->begin(), manifest->end()),
              "del|old.vantrok\nnew|maps/new.vantrok\nmod|lua/main.lua.vantrok|" +
                  engine::Md5Hex("print('two')") + "\nmod|ui/atlas.vantrok|" +
                  *engine::Md5FileHex(dir / "tree-1.0.1/ui/atlas.vantrok") + "\nnew|version.txt\n");
    // Without matching the shifted tail, the delta would have to carry more than 5 million bytes
    // of it.
    EXPECT_LT(reader->Find("ui/atlas.vantrok.delta")->size, 1000u);

    auto second = Publish(dir, "1.0.1", "1.0.2",
                          {"--store-url", "https://store.example/app", "--force-update"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(engine::ReadFileText(site + "/version.manifest").value(), "1.0.0\n1.0.1\n1.0.2");
    auto record =
        nlohmann::json::parse(*engine::ReadFileText(dir / "site/patch/android/appversion.json"));
    // `version` is the package version, not the version this step leads to.
    EXPECT_EQ(record, (nlohmann::json{{"url", "https://store.example/app"},
                                      {"version", "1.0.0"},
                                      {"forceupdate", "1"}}));
    // Only the archives and the manifest are served: no work files stay behind.
    EXPECT_EQ(engine::ListFilesRecursive(dir / "site").value(),
              (std::vector<std::string>{"patch/android/appversion.json",
                                        "patch/android/v1.0.0/1.0.0-1.0.1.zip",
                                        "patch/android/v1.0.0/1.0.1-1.0.2.zip",
                                        "patch/android/v1.0.0/version.manifest"}));

    // A device on 1.0.0 walks both steps and ends with the newest tree and its version.
    ASSERT_TRUE(engine::CreateDirectories(dir / "device"));
    auto shipped = engine::ListFilesRecursive(dir / "tree-1.0.0");
    ASSERT_TRUE(shipped);
    for (const auto& file : *shipped) {
        dir.Write("device/" + file, *engine::ReadFileText(dir / ("tree-1.0.0/" + file)));
    }
    InstallArchive(site + "/1.0.0-1.0.1.zip", dir / "device", dir);
    InstallArchive(site + "/1.0.1-1.0.2.zip", dir / "device", dir);
    // Written only after both steps are published: the archives bring their own version.txt, and
    // the tree needs one just for the comparison.
    dir.Write("tree-1.0.2/version.txt", "1.0.2");
    ExpectSameTree(dir / "device", dir / "tree-1.0.2");
    // Empty folders left by deleted files hold nothing the host reads.

    // The same step published again gives the same archive bytes.
    ASSERT_TRUE(engine::MoveFile(dir / "site", dir / "site-first"));
    ASSERT_EQ(Publish(dir, "1.0.0", "1.0.1").status, 0);
    EXPECT_EQ(
        engine::ReadFileBytes(site + "/1.0.0-1.0.1.zip").value(),
        engine::ReadFileBytes(dir / "site-first/patch/android/v1.0.0/1.0.0-1.0.1.zip").value());
}

TEST(VantrokPublishTest, RefusedStepsChangeNothing) {
    vantrok::test::TempDir dir("publish");
    dir.Write("tree-1/a", "one");
    dir.Write("tree-2/a", "two");
    dir.Write("tree-3/a", "three");
    dir.Write("tree-bad/a|b", "x");
    dir.Write("tree-dir/a/inside", "x");
    // The next two trees exist so that the version name alone can be the reason for the refusal,
    // not a missing folder.
    dir.Write("tree-3 beta/a", "x");
    dir.Write("tree-3#1/a", "x");
    // The one valid step at the start: the manifest now ends with 2, so a further step has to
    // begin there.
    ASSERT_EQ(Publish(dir, "1", "2").status, 0);
    const std::string site = dir / "site/patch/android/v1.0.0";
    auto before = engine::ListFilesRecursive(dir / "site").value();

    // Apart from the first, the cases start from 2 and so get past the check of the last version.
    // No tree was made for `../3`, yet the error speaks of the separator, so version names are
    // checked before trees are read.
    struct {
        const char* name;
        std::string from, to, error;
    } cases[] = {
        {"previous is not the newest", "1", "3",
         "Failed to publish '1-3': the last version in '" + site +
             "/version.manifest' is '2', not '1'."},
        {"next is already listed", "2", "1",
         "Failed to publish '2-1': '" + site + "/version.manifest' already lists '1'."},
        {"missing tree", "2", "4",
         "Failed to publish '2-4': Failed to read the content tree '" + dir / "tree-4" +
             "': not a folder."},
        {"name the host cannot read", "2", "bad",
         "Failed to publish '2-bad': the file name 'a|b' cannot go in an update manifest: it "
         "contains '|'."},
        {"version with a separator", "2", "../3",
         "Failed to publish '2-../3': the next version '../3' is unusable: it contains a path "
         "separator."},
        // The host downloads "{prev}-{next}.zip" by a URL that holds both names as they are.
        {"version with a blank", "2", "3 beta",
         "Failed to publish '2-3 beta': the next version '3 beta' is unusable: it contains ' ', "
         "which a download URL cannot carry as it is."},
        {"version with a fragment mark", "2", "3#1",
         "Failed to publish '2-3#1': the next version '3#1' is unusable: it contains '#', which a "
         "download URL cannot carry as it is."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = Publish(dir, c.from, c.to);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.error + "\n");
        // The list holds names only, so the manifest's text is checked as well: a refused step
        // must neither leave a file behind nor record its version.
        EXPECT_EQ(engine::ListFilesRecursive(dir / "site").value(), before);
        EXPECT_EQ(engine::ReadFileText(site + "/version.manifest").value(), "1\n2");
    }

    // A store URL that is not UTF-8 cannot go into the record: refused before anything is written.
    auto url = Publish(dir, "2", "3", {"--store-url", "https://store.example/\xff"});
    EXPECT_EQ(url.status, 1);
    EXPECT_TRUE(url.err.starts_with(
        "Failed to publish '2-3': the package version record cannot be written: "))
        << url.err;
    EXPECT_EQ(engine::ListFilesRecursive(dir / "site").value(), before);
    EXPECT_EQ(engine::ReadFileText(site + "/version.manifest").value(), "1\n2");

    // Needs an output of its own, since in `site` a step from `dir` would already fail because the
    // last version there is 2. `a` is a folder in tree-dir and a file in tree-3.
    auto folder = Publish(dir, "dir", "3", {}, "other-site");
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "Failed to publish 'dir-3': 'a' replaces a folder by a file.\n");
    EXPECT_FALSE(engine::PathExists(dir / "other-site/patch/android/v1.0.0/dir-3.zip"));

    // The output inside a content tree would be content of the next step.
    auto inside = Publish(dir, "2", "3", {}, "tree-3/site");
    EXPECT_EQ(inside.status, 1);
    EXPECT_EQ(inside.err, "Failed to publish '2-3': the output '" + dir / "tree-3/site" +
                              "' is inside the content tree '" + dir / "tree-3" + "'.\n");
    EXPECT_FALSE(engine::PathExists(dir / "tree-3/site"));

    // The package version record cannot be written: the step is not published, and the next
    // try, once the record can be written, publishes it.
    ASSERT_TRUE(engine::CreateDirectories(dir / "site/patch/android/appversion.json"));
    auto record = Publish(dir, "2", "3", {"--store-url", "https://store.example/app"});
    EXPECT_EQ(record.status, 1);
    EXPECT_TRUE(record.err.starts_with("Failed to publish '2-3': ")) << record.err;
    EXPECT_EQ(engine::ReadFileText(site + "/version.manifest").value(), "1\n2");
    EXPECT_FALSE(engine::PathExists(site + "/2-3.zip"));
    ASSERT_TRUE(engine::RemoveAll(dir / "site/patch/android/appversion.json"));
    auto retried = Publish(dir, "2", "3", {"--store-url", "https://store.example/app"});
    EXPECT_EQ(retried.status, 0) << retried.err;
    EXPECT_EQ(engine::ReadFileText(site + "/version.manifest").value(), "1\n2\n3");

    // Missing options give status 2 and a message naming one of them, apart from the status 1 of a
    // step that was understood but refused.
    auto usage = RunTool("vantrok-publish", {"--platform", "android"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("--previous-tree"), std::string::npos) << usage.err;
}

} // namespace
} // namespace tools
