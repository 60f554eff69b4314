/*
 * Turns a content folder into asset bundles with a manifest and a file list, and on request into a
 * platform package. Pack has BuildContentTree make the whole tree in memory, a map from path to
 * bytes, before it writes any output. BuildContentTree assigns files to bundles, rewrites the
 * references between them, orders the bundles' dependencies, and then adds the manifest, the
 * scripts, the version files and last the file list. Errors travel up as Status or Result values,
 * and the first one ends the pack. ReadPackConfig stands apart: Pack takes a PackConfig that is
 * already filled.
 */
#include "tools/pack/packer.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_decoders.h"
#include "engine/assets/asset_kinds.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/data_asset.h"
#include "engine/assets/render_assets.h"
#include "engine/core/object.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/json_fields.h"
#include "engine/zip/zip_writer.h"

namespace tools {

namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

constexpr std::string_view kExtension = ".vantrok";
// Has capitals and no extension, while BundleName lower-cases and adds one, so no asset bundle can
// take this name in the tree.
constexpr std::string_view kManifestBundle = "StreamingAssets";
constexpr std::string_view kManifestAsset = "AssetBundleManifest";
// The scene-file form of an object field that names an asset.
constexpr std::string_view kReferenceKey = "asset";

// One file below Bundles/ other than a bundle.json. `bytes` stays as read from disk; rewritten
// JSON goes straight to the bundle writer.
struct Asset {
    std::string path; // below Bundles/
    std::string kind;
    // Must be unique within the bundle, since references are rewritten to "<bundle name>/<entry
    // name>".
    std::string entryName;
    std::string bundle; // full bundle name
    bool json = false;
    Bytes bytes;
};

// A folder's bundle.json.
struct FolderRule {
    // Defaults to the folder's path below Bundles/, and has neither variant nor extension yet.
    std::string name;
    std::string variant;
    // False puts the assets the rule covers into one bundle; true names a bundle after each file's
    // path below the folder.
    bool perFile = false;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

engine::Status Fail(std::string text) {
    return engine::Status::Failure(std::move(text));
}

Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The first test catches a hidden file or folder at the top, the second one at any depth:
// ".git/config" and "ui/.cache/a.png" are both left out.
bool IsHidden(const std::string& path) {
    return path.starts_with('.') || path.find("/.") != std::string::npos || path.ends_with(".meta");
}

// A missing folder gives an empty list, not an error, so content may leave out Bundles/, Lua/,
// Scenes/ and the like.
engine::Result<std::vector<std::string>> ListVisible(const std::string& root) {
    if (!engine::IsDirectory(root)) {
        return std::vector<std::string>{};
    }
    auto files = engine::ListFilesRecursive(root);
    if (files) {
        std::erase_if(*files, IsHidden);
    }
    return files;
}

// "ui/common" + "hd" -> "ui/common.hd.vantrok"; nullopt when the name cannot be a bundle name
// (a dot in it would break variant matching, which splits names at ".").
std::optional<std::string> BundleName(std::string_view base, std::string_view variant) {
    // Names that differ only in case become the same bundle: "UI/Common" and "ui/common" both give
    // "ui/common.vantrok".
    std::string name = Lower(base);
    // Slashes at the end are dropped before the checks, so "ui/" counts as "ui", while
    // "ui//common" is refused for its empty folder.
    while (name.ends_with('/')) {
        name.pop_back();
    }
    if (name.empty() || name.find('.') != std::string::npos || name.starts_with('/') ||
        name.find("//") != std::string::npos || variant.find('.') != std::string::npos ||
        variant.find('/') != std::string::npos) {
        return std::nullopt;
    }
    // An empty variant adds no piece, so a finished name has one dot without a variant and two
    // with one. BuildContentTree reads the variant back by that.
    if (!variant.empty()) {
        // Appended in two steps: GCC 12 warns falsely about "." + a temporary (-Wrestrict).
        name += '.';
        name += Lower(variant);
    }
    return name + std::string(kExtension);
}

// Gives "ui" for "ui/a.png" and "" for "a.png". The empty string stands for the root folder
// itself, and repeated calls end there.
std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Keys each rule by its folder's path below Bundles/, with "" for Bundles/ itself. Rules are not
// merged with those of parent folders, as AssignBundle takes only the nearest one.
engine::Status ReadFolderRules(const std::string& bundlesDir, const std::vector<std::string>& files,
                               std::map<std::string, FolderRule>& rules) {
    for (const auto& path : files) {
        if (engine::FileName(path) != "bundle.json") {
            continue;
        }
        std::string where = "Bundles/" + path;
        auto text = engine::ReadFileText(engine::JoinPath(bundlesDir, path));
        if (!text) {
            return text.status();
        }
        auto doc = engine::JsonFields::ParseObject(*text, where);
        if (!doc) {
            return doc.status();
        }
        engine::JsonFields fields(*doc, where);
        std::string folder = ParentOf(path);
        FolderRule rule;
        auto name = fields.String("name", folder);
        auto variant = fields.String("variant", "");
        auto per = fields.String("per", "folder");
        // All three results are checked before any of them is dereferenced below.
        for (const engine::Status& read : {name.status(), variant.status(), per.status()}) {
            if (!read) {
                return read;
            }
        }
        if (*per != "folder" && *per != "file") {
            return fields.Fault("per", "is '" + *per + "', expected 'folder' or 'file'");
        }
        rule.name = *name;
        rule.variant = *variant;
        rule.perFile = *per == "file";
        // The default name is the folder's path, which is empty for a bundle.json directly in
        // Bundles/, so that one has to give a name.
        if (rule.name.empty()) {
            return Fail("Failed to pack '" + where + "': the bundle has no name.");
        }
        rules[folder] = rule;
    }
    return engine::Status::Success();
}

// Which bundle an asset goes to: a pack.json description that lists it, else the nearest folder
// with a bundle.json, else the folder the asset is in.
engine::Result<std::string> AssignBundle(const std::string& path,
                                         const std::map<std::string, std::string>& listed,
                                         const std::map<std::string, FolderRule>& rules) {
    if (auto it = listed.find(path); it != listed.end()) {
        return it->second;
    }
    std::string folder = ParentOf(path);
    // For "ui/menu/a.png" this looks up "ui/menu", "ui" and then "". The test for an empty `at`
    // comes after the lookup, so that a rule on Bundles/ itself is still tried; without the test
    // the loop would not end, as the parent of "" is "" again.
    for (std::string at = folder;; at = ParentOf(at)) {
        auto it = rules.find(at);
        if (it != rules.end()) {
            std::string base = it->second.name;
            if (it->second.perFile) {
                // The +1 skips the slash after the rule's folder; a rule on Bundles/ itself has
                // none to skip. With a rule named "ui" on folder "ui", "ui/menu/a.png" gives
                // `below` "menu/a.png" and `sub` "menu", and the base becomes "ui/menu/" plus the
                // file's asset name.
                std::string below = at.empty() ? path : path.substr(at.size() + 1);
                // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole of
                // `below` is taken.
                std::string stem = engine::AssetNameOf(below.substr(below.rfind('/') + 1));
                std::string sub = ParentOf(below);
                // Appended piece by piece: GCC 12 misreads "/" + std::string as overlapping.
                base += '/';
                // A file directly in the rule's folder has an empty `sub`; adding its slash anyway
                // would make "//", which BundleName refuses.
                if (!sub.empty()) {
                    base += sub;
                    base += '/';
                }
                base += stem;
            }
            // Runs after the stem is added, so with "per": "file" a dot in an asset name or in a
            // subfolder's name is refused as well.
            auto name = BundleName(base, it->second.variant);
            if (!name) {
                return Fail("Failed to pack 'Bundles/" + path + "': '" + base +
                            "' cannot be a bundle name (no dots, no empty folders).");
            }
            return *name;
        }
        if (at.empty()) {
            break;
        }
    }
    // Reached only when no rule up to Bundles/ matched. An asset without a folder then has no path
    // to take a name from.
    if (folder.empty()) {
        return Fail("Failed to pack 'Bundles/" + path +
                    "': assets directly in Bundles/ belong to no bundle; put them in a folder.");
    }
    // The fallback is the asset's own folder, not its topmost one: "ui/menu/a.png" goes to
    // "ui/menu.vantrok", apart from the assets in "ui".
    auto name = BundleName(folder, "");
    if (!name) {
        return Fail("Failed to pack 'Bundles/" + path + "': '" + folder +
                    "' cannot be a bundle name (no dots, no empty folders).");
    }
    return *name;
}

// Walks a JSON asset; every {"asset": "<path below Bundles/>"} becomes
// {"asset": "<bundle name>/<entry name>"}, and the other bundle a dependency.
engine::Status RewriteReferences(Json& value, const std::map<std::string, const Asset*>& byPath,
                                 const Asset& from, std::set<std::string>& dependencies) {
    if (value.is_object()) {
        // Any object with this key counts as a reference, so a JSON asset cannot use "asset" for
        // something else. Fields beside it are kept but not searched for further references.
        auto it = value.find(std::string(kReferenceKey));
        if (it != value.end()) {
            if (!it->is_string()) {
                return Fail("Failed to pack 'Bundles/" + from.path +
                            "': an \"asset\" reference must be a path string.");
            }
            std::string target = it->get<std::string>();
            // Looked up by exact path, with case and file extension. Hidden files and bundle.json
            // files are not in the map and count as missing.
            auto found = byPath.find(target);
            if (found == byPath.end()) {
                return Fail("Failed to pack 'Bundles/" + from.path + "': it references '" + target +
                            "', which does not exist.");
            }
            *it = found->second->bundle + "/" + found->second->entryName;
            // References within the bundle are left out, because OrderDependencies would take a
            // bundle that needs itself for a cycle.
            if (found->second->bundle != from.bundle) {
                dependencies.insert(found->second->bundle);
            }
            return engine::Status::Success();
        }
    }
    // Covers arrays and objects alike; iterating over an object yields its values. Plain values
    // end the recursion.
    if (value.is_structured()) {
        for (auto& child : value) {
            // A failure can leave the document partly rewritten; the caller gives up the pack then
            // and does not use it.
            if (auto rewritten = RewriteReferences(child, byPath, from, dependencies); !rewritten) {
                return rewritten;
            }
        }
    }
    return engine::Status::Success();
}

// Each bundle's dependencies, direct and indirect, every bundle after those it needs; refuses
// cycles, naming the bundles on it.
engine::Status OrderDependencies(const std::map<std::string, std::set<std::string>>& direct,
                                 std::map<std::string, std::vector<std::string>>& all) {
    std::map<std::string, int> state; // 1 visiting, 2 done
    std::vector<std::string> stack;
    engine::Status cycleFound;
    std::function<bool(const std::string&)> visit = [&](const std::string& bundle) {
        // A bundle met for the first time gets 0 here. The reference stays valid while the
        // recursion adds entries, as std::map does not move its elements.
        int& s = state[bundle];
        if (s == 2) {
            return true;
        }
        // Meeting a bundle that is still being visited closes a cycle, and the stack from that
        // bundle onwards is the way around it. If a needs b and b needs a, the stack holds a, b
        // and the text reads "a -> b -> a".
        if (s == 1) {
            auto start = std::find(stack.begin(), stack.end(), bundle);
            std::string cycle;
            for (auto it = start; it != stack.end(); ++it) {
                cycle += *it + " -> ";
            }
            cycle += bundle;
            cycleFound = Fail("Failed to pack bundles: '" + stack.back() + "' and '" + bundle +
                              "' depend on each other (" + cycle + ").");
            return false;
        }
        s = 1;
        stack.push_back(bundle);
        // Each dependency's own list goes in before the dependency itself, and `seen` drops
        // repeats. If a needs b and c, and b needs c, then b's list is c, and a's becomes c, b;
        // the c that follows is skipped.
        std::vector<std::string> order;
        std::set<std::string> seen;
        if (auto it = direct.find(bundle); it != direct.end()) {
            for (const auto& dependency : it->second) {
                if (!visit(dependency)) {
                    return false;
                }
                for (const auto& d : all[dependency]) {
                    if (seen.insert(d).second) {
                        order.push_back(d);
                    }
                }
                if (seen.insert(dependency).second) {
                    order.push_back(dependency);
                }
            }
        }
        all[bundle] = std::move(order);
        stack.pop_back();
        state[bundle] = 2;
        return true;
    };
    for (const auto& [bundle, unused] : direct) {
        // The first cycle ends the search, so the stack and states it leaves half done are not
        // used again.
        if (!visit(bundle)) {
            return cycleFound;
        }
    }
    return engine::Status::Success();
}

// A relative folder path that stays where it is put: no empty, "." or ".." pieces.
bool IsFolderInsideTree(std::string_view folder) {
    if (folder.empty() || folder.starts_with('/')) {
        return false;
    }
    // Tests the pieces between slashes one by one. "lua/scripts" passes, "lua/../x" fails on "..",
    // and "lua//x" and "lua/" fail on an empty piece. For the last piece `slash` is npos, and
    // substr cuts the oversized count at the end of the text.
    for (size_t start = 0;;) {
        size_t slash = folder.find('/', start);
        std::string_view piece = folder.substr(start, slash - start);
        if (piece.empty() || piece == "." || piece == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// Lua/<dir>/<file>.lua -> <folder>/lua_<dir with "_" for "/">.vantrok, entries named by their
// path below Lua/.
engine::Status AddScriptBundles(const std::string& contentDir, const PackConfig& config,
                                ContentTree& tree) {
    // The folders become paths in the content tree, the archive and on the device.
    for (const auto& folder : config.luaFolders) {
        if (!IsFolderInsideTree(folder)) {
            return Fail("Failed to pack the script bundles into '" + folder +
                        "': not a folder inside the content tree.");
        }
    }
    std::string luaDir = engine::JoinPath(contentDir, "Lua");
    auto files = ListVisible(luaDir);
    if (!files) {
        return files.status();
    }
    std::map<std::string, engine::BundleFileWriter> groups;
    std::map<std::string, std::string> groupFolder;
    for (const auto& path : *files) {
        if (!path.ends_with(".lua")) {
            continue;
        }
        std::string folder = ParentOf(path);
        // Scripts directly in Lua/ go to "lua.vantrok", those in Lua/ui/menu to
        // "lua_ui_menu.vantrok". A folder's bundle does not take in the scripts of its subfolders.
        std::string group = "lua";
        if (!folder.empty()) {
            std::string flat = folder;
            std::replace(flat.begin(), flat.end(), '/', '_');
            group += '_';
            group += Lower(flat);
        }
        // Flattening and lower-casing can give two folders one name, as with Lua/a/b and Lua/a_b,
        // or Lua/UI and Lua/ui. emplace keeps the first folder, and a different one is refused
        // instead of being mixed into its bundle.
        auto [it, added] = groupFolder.emplace(group, folder);
        if (!added && it->second != folder) {
            return Fail("Failed to pack 'Lua/" + folder + "': its script bundle '" + group +
                        ".vantrok' is also the one of 'Lua/" + it->second + "'.");
        }
        auto bytes = engine::ReadFileBytes(engine::JoinPath(luaDir, path));
        if (!bytes) {
            return bytes.status();
        }
        groups[group].SetName(group + std::string(kExtension));
        groups[group].Add("TextAsset", path, std::move(*bytes));
    }
    // A snapshot from before any script bundle is added. Testing against tree.files itself would
    // refuse a folder that luaFolders lists twice, although the second round only writes the same
    // bytes again.
    const std::set<std::string> assetBundles = [&] {
        std::set<std::string> names;
        for (const auto& [path, unused] : tree.files) {
            names.insert(path);
        }
        return names;
    }();
    for (const auto& [group, writer] : groups) {
        // Finished once for each group and then copied into every Lua folder. With no folders
        // configured the scripts are read, but no script bundle is added.
        Bytes bytes = writer.Finish();
        for (const auto& folder : config.luaFolders) {
            std::string path = folder + "/" + group + std::string(kExtension);
            // An asset bundle of that name would be replaced and its manifest hash go wrong.
            if (assetBundles.contains(path)) {
                const std::string& from = groupFolder[group];
                return Fail("Failed to pack '" + (from.empty() ? "Lua" : "Lua/" + from) +
                            "': its script bundle '" + path + "' is also the asset bundle '" +
                            path + "'.");
            }
            tree.files[path] = bytes;
        }
    }
    return engine::Status::Success();
}

// One "path|md5" line for each file, in name order. The tree must not hold files.txt yet, since a
// list cannot contain its own hash.
Bytes FilesList(const ContentTree& tree) {
    std::string text;
    for (const auto& [path, bytes] : tree.files) {
        text += path + "|" + engine::ToHex(engine::Md5(bytes)) + "\n";
    }
    return ToBytes(text);
}

// Whether an output would replace or remove what the pack reads: the content folder itself, a
// folder holding it, or a path inside one of its inputs.
bool OverlapsContent(const std::string& contentDir, const std::string& output) {
    namespace fs = std::filesystem;
    // weakly_canonical resolves links in the part of a path that exists and accepts a rest that
    // does not, as an output may still have to be created. Without it two spellings of one folder
    // would compare as different.
    auto normal = [](const std::string& path) {
        std::error_code code;
        fs::path resolved = fs::weakly_canonical(path, code);
        return code ? fs::absolute(path, code).lexically_normal() : resolved;
    };
    fs::path root = normal(contentDir);
    fs::path target = normal(output);
    // A path equal to the folder counts as inside, as the relative path is then ".". It is empty
    // when none can be formed, for instance between different roots.
    auto inside = [](const fs::path& path, const fs::path& folder) {
        fs::path relative = path.lexically_relative(folder);
        return !relative.empty() && *relative.begin() != "..";
    };
    // PrepareOutput removes an accepted folder whole, which would take the content inside it
    // along.
    if (inside(root, target)) {
        return true; // the content folder or one below the output
    }
    if (!inside(target, root)) {
        return false;
    }
    // Only the first piece below the content folder decides. With the content in "game",
    // "game/build" is allowed and "game/Lua/out" refused. A new input folder has to be added to
    // this list as well.
    std::string first = target.lexically_relative(root).begin()->string();
    return first == "pack.json" || first == "Bundles" || first == "Lua" || first == "Scenes" ||
           first == "Resources" || first == "StreamingAssets";
}

// Makes way for an output: a file is replaced; a folder only when it is empty or holds marker,
// so that a mistyped path never wipes somebody's folder.
engine::Status PrepareOutput(const std::string& path, bool folder, std::string_view marker) {
    if (!engine::PathExists(path)) {
        return engine::Status::Success();
    }
    // A failed listing is replaced by a list with one entry, so a folder that cannot be read
    // counts as not empty. For a file output any regular file passes, whatever it holds.
    bool ours =
        folder
            ? engine::IsDirectory(path) &&
                  (engine::PathExists(engine::JoinPath(path, marker)) ||
                   engine::ListFilesRecursive(path).value_or(std::vector<std::string>{"?"}).empty())
            : engine::IsRegularFile(path);
    if (!ours) {
        return engine::Status::Failure("Failed to write '" + path +
                                       "': it exists and is not an earlier output of "
                                       "vantrok-pack.");
    }
    // Clearing the folder whole keeps files of an earlier pack from staying behind when the
    // content no longer has them.
    return engine::RemoveAll(path);
}

// Stops at the first failure and leaves the files written up to then in place.
engine::Status WriteTree(const std::map<std::string, Bytes>& files, const std::string& root) {
    for (const auto& [path, bytes] : files) {
        std::string target = engine::JoinPath(root, path);
        if (auto made = engine::CreateDirectories(engine::ParentPath(target)); !made) {
            return made;
        }
        if (auto written = engine::WriteFileAtomic(target, bytes, engine::Durability::Fast);
            !written) {
            return written;
        }
    }
    return engine::Status::Success();
}

} // namespace

// Lays pack.json over the values already in `config`: a field that is left out keeps its present
// value, which is passed as the default. Without a pack.json the config stays as it is, and that
// is a success.
engine::Status ReadPackConfig(const std::string& contentDir, PackConfig& config) {
    std::string path = engine::JoinPath(contentDir, "pack.json");
    if (!engine::PathExists(path)) {
        return engine::Status::Success();
    }
    auto text = engine::ReadFileText(path);
    if (!text) {
        return text.status();
    }
    auto doc = engine::JsonFields::ParseObject(*text, path);
    if (!doc) {
        return doc.status();
    }
    // Every field may be left out; one that is there must be of its kind.
    engine::JsonFields fields(*doc, path);
    auto identifier = fields.String("identifier", config.identifier);
    auto version = fields.String("version", config.version);
    auto versionCode = fields.Integer("versionCode", config.versionCode);
    auto contentVersion = fields.String("contentVersion", config.contentVersion);
    auto startScene = fields.String("startScene", config.startScene);
    auto luaFolders = fields.Strings("luaFolders", config.luaFolders);
    auto bundles =
        fields.Has("bundles") ? fields.Objects("bundles") : std::vector<engine::JsonFields>{};
    for (const engine::Status& read :
         {identifier.status(), version.status(), versionCode.status(), contentVersion.status(),
          startScene.status(), luaFolders.status(), bundles.status()}) {
        if (!read) {
            return read;
        }
    }
    // Gathered apart from `config`, which is changed only after every field and description has
    // been read. A failure therefore leaves it as it was.
    std::vector<BundleDescription> descriptions;
    for (const engine::JsonFields& item : *bundles) {
        auto name = item.String("name");
        auto variant = item.String("variant", "");
        auto assets = item.Strings("assets", {});
        for (const engine::Status& read : {name.status(), variant.status(), assets.status()}) {
            if (!read) {
                return read;
            }
        }
        descriptions.push_back({*name, *variant, *assets});
    }
    config.identifier = *identifier;
    config.version = *version;
    config.versionCode = *versionCode;
    config.contentVersion = *contentVersion;
    config.startScene = *startScene;
    config.luaFolders = *luaFolders;
    // Appended, while the fields above are replaced, so descriptions the caller already had stay
    // in front.
    config.bundles.insert(config.bundles.end(), descriptions.begin(), descriptions.end());
    return engine::Status::Success();
}

// Loads and assigns every asset before it converts any, because a reference may name an asset
// later in the list, whose bundle must be known by then. Later steps build on earlier ones: the
// manifest needs the finished bundles, and the file list needs all the other files.
engine::Result<ContentTree> BuildContentTree(const std::string& contentDir,
                                             const PackConfig& config) {
    std::string bundlesDir = engine::JoinPath(contentDir, "Bundles");
    auto files = ListVisible(bundlesDir);
    if (!files) {
        return files.status();
    }
    std::map<std::string, FolderRule> rules;
    if (auto read = ReadFolderRules(bundlesDir, *files, rules); !read) {
        return read;
    }
    std::set<std::string> present(files->begin(), files->end());
    std::map<std::string, std::string> listed;
    for (const auto& description : config.bundles) {
        auto name = BundleName(description.name, description.variant);
        if (!name) {
            return Fail("Failed to pack bundle '" + description.name +
                        "': not a bundle name (no dots, no empty folders).");
        }
        for (const auto& asset : description.assets) {
            if (!present.contains(asset)) {
                return Fail("Failed to pack bundle '" + *name + "': it lists '" + asset +
                            "', which does not exist.");
            }
            // Naming an asset twice for the same bundle is accepted, as the finished names agree.
            // Two different bundles are refused, since an asset goes into exactly one.
            auto [it, added] = listed.emplace(asset, *name);
            if (!added && it->second != *name) {
                return Fail("Failed to pack 'Bundles/" + asset + "': both '" + it->second +
                            "' and '" + *name + "' list it.");
            }
        }
    }

    std::vector<Asset> assets;
    for (const auto& path : *files) {
        if (engine::FileName(path) == "bundle.json") {
            continue;
        }
        Asset asset;
        asset.path = path;
        std::string fileName = engine::FileName(path);
        // A file name without a rule falls back to the text kind and is not parsed, so unknown
        // file types are packed and not refused.
        const engine::AssetKindRule* rule = engine::AssetKindOf(fileName);
        asset.kind = std::string(rule ? rule->kind : engine::kTextAssetKind);
        asset.json = rule && rule->json;
        asset.entryName = engine::AssetNameOf(fileName);
        auto bundle = AssignBundle(path, listed, rules);
        if (!bundle) {
            return bundle.status();
        }
        asset.bundle = *bundle;
        auto bytes = engine::ReadFileBytes(engine::JoinPath(bundlesDir, path));
        if (!bytes) {
            return bytes.status();
        }
        asset.bytes = std::move(*bytes);
        assets.push_back(std::move(asset));
    }

    // Both maps point into `assets`, which must not grow from here on: a reallocation would leave
    // the pointers dangling.
    std::map<std::string, const Asset*> byPath;
    std::map<std::string, std::map<std::string, const Asset*>> byBundle;
    for (const auto& asset : assets) {
        byPath[asset.path] = &asset;
        // Files in different folders can collide here, for instance two of the same name below one
        // folder rule. `it` is then the asset that came first.
        auto [it, added] = byBundle[asset.bundle].emplace(asset.entryName, &asset);
        if (!added) {
            return Fail("Failed to pack bundle '" + asset.bundle + "': 'Bundles/" +
                        it->second->path + "' and 'Bundles/" + asset.path + "' are both named '" +
                        asset.entryName + "'.");
        }
    }

    std::map<std::string, std::set<std::string>> direct;
    std::map<std::string, engine::BundleFileWriter> writers;
    for (const auto& asset : assets) {
        // Makes an entry even for a bundle that needs nothing, so that OrderDependencies visits it
        // too. All JSON assets of the bundle add to this one set.
        direct[asset.bundle];
        // A working copy. The checks below see it after the rewriting, so they test the same bytes
        // that are packed.
        Bytes bytes = asset.bytes;
        if (asset.json) {
            // The last argument turns exceptions off; a syntax error then gives a discarded value
            // to test for.
            Json doc = Json::parse(asset.bytes.begin(), asset.bytes.end(), nullptr, false);
            if (doc.is_discarded()) {
                return Fail("Failed to pack 'Bundles/" + asset.path + "': not valid JSON.");
            }
            if (auto rewritten = RewriteReferences(doc, byPath, asset, direct[asset.bundle]);
                !rewritten) {
                return rewritten;
            }
            // Written without indentation and, with ordered_json, with the fields in their source
            // order, so the packed text can differ from the file even when it holds no references.
            bytes = ToBytes(doc.dump());
        }
        // A data asset names its type; its fields are its type's own, read by the game.
        if (asset.kind == engine::kDataAssetKind) {
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (auto type = engine::DataAssetTypeOf(text); !type) {
                return Fail("Failed to pack 'Bundles/" + asset.path + "': " + type.error() + ".");
            }
        }
        // Meshes, controllers and sounds are read by the engine's own decoders now, so that a
        // broken one fails the pack instead of the game.
        if (engine::IsRenderAssetKind(asset.kind)) {
            if (auto decoded = engine::DecodeRenderAsset(asset.kind, asset.entryName, bytes);
                !decoded) {
                return Fail("Failed to pack 'Bundles/" + asset.path + "': " + decoded.error() +
                            ".");
            }
        } else if (const engine::ExtraAssetDecoder* check = engine::FindAssetDecoder(asset.kind)) {
            // Kinds of the libraries the program links (skeletons), checked without resolving.
            if (auto decoded = (*check)(asset.entryName, bytes, {}); !decoded) {
                return Fail("Failed to pack 'Bundles/" + asset.path + "': " + decoded.error());
            }
        }
        writers[asset.bundle].SetName(asset.bundle);
        writers[asset.bundle].Add(asset.kind, asset.entryName, std::move(bytes));
    }

    std::map<std::string, std::vector<std::string>> all;
    // Has to wait for the loop to end, since an asset near the end can still add a dependency to
    // any bundle's set.
    if (auto ordered = OrderDependencies(direct, all); !ordered) {
        return ordered;
    }

    ContentTree tree;
    std::vector<engine::ManifestBundle> manifestBundles;
    for (const auto& [name, writer] : writers) {
        Bytes bytes = writer.Finish();
        engine::ManifestBundle entry;
        entry.name = name;
        // Taken from the finished bytes that go into the tree below. Changing them afterwards
        // would make the manifest's hash wrong.
        entry.hash = engine::Hash128::Of(bytes);
        // "<base>.<variant>.vantrok": the second of three dot-separated pieces.
        size_t first = name.find('.');
        // In "ui/common.hd.vantrok" the dots are at 9 and 12, so the variant is the two characters
        // from 10, "hd". "ui/common.vantrok" has no second dot and leaves it empty. This relies on
        // BundleName refusing dots in the base and the variant.
        size_t second = name.find('.', first + 1);
        if (second != std::string::npos) {
            entry.variant = name.substr(first + 1, second - first - 1);
        }
        // The direct dependencies come in name order from their set, while the full list below
        // keeps the order of OrderDependencies, needed bundles first.
        entry.dependencies.assign(direct[name].begin(), direct[name].end());
        entry.allDependencies = all[name];
        manifestBundles.push_back(std::move(entry));
        tree.files[name] = std::move(bytes);
    }
    tree.manifest = engine::ManifestData(std::move(manifestBundles));
    engine::BundleFileWriter manifestWriter;
    manifestWriter.SetName(std::string(kManifestBundle));
    manifestWriter.Add(std::string(kManifestAsset), std::string(kManifestAsset),
                       tree.manifest.Serialize());
    tree.files[std::string(kManifestBundle)] = manifestWriter.Finish();

    // Comes after the asset bundles, whose names it tests against, and after the manifest, which
    // therefore does not list script bundles.
    if (auto added = AddScriptBundles(contentDir, config, tree); !added) {
        return added;
    }
    tree.files["appVersion.txt"] = ToBytes(config.version);
    tree.files["version.txt"] =
        ToBytes(config.contentVersion.empty() ? config.version : config.contentVersion);
    // The file list and every later update manifest split their lines at "|".
    for (const auto& [path, bytes] : tree.files) {
        if (path.find('|') != std::string::npos) {
            return Fail("Failed to pack '" + path +
                        "': the name contains '|', which the content's file lists and update "
                        "manifests cannot carry.");
        }
    }
    // Anything added to the tree after this line would be missing from the list.
    Bytes list = FilesList(tree);
    tree.files["files.txt"] = std::move(list);
    return tree;
}

// Entries go in by name order. files.txt is part of the finished tree and so gets an entry too,
// which the count in zipNum.txt includes.
engine::Result<Bytes> ContentArchive(const ContentTree& tree) {
    engine::ZipWriter zip(engine::ZipWriter::InMemory{"StreamingAssets.zip"});
    for (const auto& [path, bytes] : tree.files) {
        if (auto added = zip.AddBytes(path, bytes); !added) {
            return added;
        }
    }
    return zip.CommitToBytes();
}

// Either output may be left out by an empty path. Each one is cleared only after its files are
// complete in memory, so content that cannot be packed leaves an earlier output of that kind in
// place.
engine::Status Pack(const std::string& contentDir, const PackConfig& config,
                    const PackOutputs& outputs) {
    if (!engine::IsDirectory(contentDir)) {
        return engine::Status::Failure("Failed to pack '" + contentDir +
                                       "': not a content folder.");
    }
    for (const std::string* output : {&outputs.contentTreeDir, &outputs.packagePath}) {
        if (!output->empty() && OverlapsContent(contentDir, *output)) {
            return engine::Status::Failure("Failed to write '" + *output +
                                           "': it is part of the content folder '" + contentDir +
                                           "' or holds it.");
        }
    }
    auto tree = BuildContentTree(contentDir, config);
    if (!tree) {
        return tree.status();
    }
    if (!outputs.contentTreeDir.empty()) {
        // Every tree holds a files.txt, so a later run recognises the folder as one it may
        // replace.
        if (auto prepared = PrepareOutput(outputs.contentTreeDir, true, "files.txt"); !prepared) {
            return prepared;
        }
        if (auto written = WriteTree(tree->files, outputs.contentTreeDir); !written) {
            return written;
        }
    }
    if (outputs.packagePath.empty()) {
        return engine::Status::Success();
    }
    const std::string& platform = outputs.platform;
    // "android" gives a single zip file at packagePath, the other accepted names a folder of
    // files.
    bool archiveForm = platform == "android";
    if (!archiveForm && platform != "osx-editor" && platform != "windows-editor" &&
        platform != "linux") {
        return engine::Status::Failure("Failed to pack for '" + platform +
                                       "': no package form for this platform.");
    }

    // The package's files, by path in the directory form.
    std::map<std::string, Bytes> package;
    std::vector<std::string> scenes;
    // Pairs a folder of the content with its name in the package; only Scenes changes, to lower
    // case.
    for (const auto& [folder, target] :
         {std::pair{"Scenes", "scenes"}, std::pair{"Resources", "Resources"},
          std::pair{"StreamingAssets", "StreamingAssets"}}) {
        std::string from = engine::JoinPath(contentDir, folder);
        auto files = ListVisible(from);
        if (!files) {
            return files.status();
        }
        for (const auto& path : *files) {
            auto bytes = engine::ReadFileBytes(engine::JoinPath(from, path));
            if (!bytes) {
                return bytes.status();
            }
            if (std::string_view(folder) == "Scenes") {
                constexpr std::string_view kSceneSuffix = ".scene.json";
                // The name without the suffix identifies a scene: "main.scene.json" becomes
                // "main", the form startScene has to use. "menu/main.scene.json" is refused for
                // its slash.
                if (!path.ends_with(kSceneSuffix) || path.find('/') != std::string::npos) {
                    return engine::Status::Failure(
                        "Failed to pack 'Scenes/" + path +
                        "': scenes are files named <name>.scene.json directly in Scenes/.");
                }
                scenes.push_back(path.substr(0, path.size() - kSceneSuffix.size()));
            }
            package[std::string(target) + "/" + path] = std::move(*bytes);
        }
    }
    // Without a configured start scene the first one listed is taken. With no scenes at all it
    // stays empty, which the check below lets through.
    std::string startScene =
        config.startScene.empty() && !scenes.empty() ? scenes.front() : config.startScene;
    if (!startScene.empty() &&
        std::find(scenes.begin(), scenes.end(), startScene) == scenes.end()) {
        return engine::Status::Failure("Failed to pack '" + contentDir + "': the start scene '" +
                                       startScene + "' is not in Scenes/.");
    }
    Json identity;
    identity["identifier"] = config.identifier;
    identity["version"] = config.version;
    identity["versionCode"] = config.versionCode;
    identity["startScene"] = startScene;
    identity["scenes"] = scenes;
    package["package.json"] = ToBytes(identity.dump(2) + "\n");

    // The package carries the whole tree as one zip, while contentTreeDir receives the same files
    // unpacked.
    auto archive = ContentArchive(*tree);
    if (!archive) {
        return archive.status();
    }
    package["StreamingAssets/StreamingAssets.zip"] = std::move(*archive);
    // Only files go into the archive, so its entry count is the tree's file count.
    package["StreamingAssets/zipNum.txt"] = ToBytes(std::to_string(tree->files.size()));

    // The directory form must find an earlier package.json or no files, the archive form a regular
    // file.
    if (auto prepared = PrepareOutput(outputs.packagePath, !archiveForm, "package.json");
        !prepared) {
        return prepared;
    }
    if (!archiveForm) {
        return WriteTree(package, outputs.packagePath);
    }
    // Entries in name order; archives inside the package are stored, as they are compressed.
    std::map<std::string, const Bytes*> entries;
    // The pointers refer into `package`, which must stay unchanged until the zip is written.
    // "StreamingAssets/zipNum.txt" becomes "assets/zipNum.txt", and the new map sorts by these
    // names, so such entries come before package.json.
    for (const auto& [path, bytes] : package) {
        std::string name =
            path.starts_with("StreamingAssets/")
                ? "assets/" + path.substr(std::string_view("StreamingAssets/").size())
                : path;
        entries[name] = &bytes;
    }
    // A bare file name has no parent folder, and there is nothing to create.
    if (std::string parent = engine::ParentPath(outputs.packagePath); !parent.empty()) {
        if (auto made = engine::CreateDirectories(parent); !made) {
            return made;
        }
    }
    engine::ZipWriter zip(outputs.packagePath);
    for (const auto& [name, bytes] : entries) {
        auto method =
            name.ends_with(".zip") ? engine::ZipMethod::Stored : engine::ZipMethod::Deflate;
        if (auto added = zip.AddBytes(name, *bytes, method); !added) {
            return added;
        }
    }
    return zip.Commit();
}

} // namespace tools
