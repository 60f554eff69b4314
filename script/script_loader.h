#pragma once
// Finds Lua modules for `require`, `loadfile` and `dofile`: first in the search paths, in the
// order they were added, then in the registered script bundles, in registration order. A module
// name maps to a file name by turning dots into "/" and adding ".lua" ("net.NetWork" ->
// "net/NetWork.lua"; "init" -> "init.lua"; a name already ending in ".lua" is kept). A file may
// hold Lua source or LuaJIT bytecode. Chunks are named by that relative file name, so tracebacks
// read "net/NetWork.lua:12:" wherever the file came from.
//
// Script bundles are ".vantrok" bundle files whose TextAsset entries are named by the path below
// the Lua root ("net/NetWork.lua").

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/bundle_file.h"
#include "engine/status.h"
#include "script/lua_api.h"

namespace script {

class ScriptLoader {
public:
    void AddSearchPath(std::string directory);
    const std::vector<std::string>& SearchPaths() const { return m_searchPaths; }
    // Opens and registers a script bundle under name (its path relative to the data directory).
    engine::Status AddBundle(const std::string& path, std::string name);
    std::vector<std::string> BundleNames() const;

    // "a.b" -> "a/b.lua"; nullopt for names that could leave the search paths.
    static std::optional<std::string> FileNameOf(std::string_view moduleName);

    struct Found {
        std::string fileName; // relative, for the chunk name
        std::string origin;   // the full path or "<bundle>:<entry>"
        std::vector<uint8_t> bytes;
    };
    // The module's file; a failure lists the places searched, one "\n\t..." line each, as Lua's
    // module-not-found message does.
    engine::Result<Found> Find(std::string_view moduleName) const;

    // Replaces package.loaders (keeping the preload searcher), loadfile and dofile in L with
    // ones that search here. The loader must outlive the state.
    void Install(lua_State* L);

    // Loads (does not run) the module's chunk onto L's stack; false with the message on the stack.
    bool Load(lua_State* L, std::string_view moduleName) const;

    // Lets loadfile and dofile (and Load) also take a file path, relative to the working
    // directory, when no module of that name is found: for a script test runner, not the game,
    // whose scripts keep the module rules. require never takes paths.
    void AcceptFilePaths(bool accept) { m_acceptFilePaths = accept; }

private:
    struct Bundle {
        std::string name;
        std::unique_ptr<engine::BundleFile> file;
    };
    std::vector<std::string> m_searchPaths;
    std::vector<Bundle> m_bundles;
    bool m_acceptFilePaths = false;
};

} // namespace script
