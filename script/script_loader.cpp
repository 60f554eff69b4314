/*
 * Feeds Lua's require, loadfile and dofile from search directories and script bundles. Install
 * stores the loader's address in the state's registry and swaps in the C functions SearchModule,
 * LoadFile and DoFile, which get it back through LoaderOf and each report a closed state in their
 * own way. All three rely on Find to turn a module name into bytes: SearchModule calls it
 * directly, the other two through Load, which adds the optional file path fallback. LoadChunk then
 * compiles the bytes and leaves one value on the Lua stack, the function or the error message.
 */
#include "script/script_loader.h"

#include <algorithm>

#include "engine/files/file_util.h"
#include "script/nil_compare.h"

namespace script {

namespace {

// Only the address matters: as a light userdata it is a registry key that cannot collide with a
// string or number key.
char kLoaderKey;

// Compiles a module's bytes (source or bytecode) as chunkName.
int LoadChunk(lua_State* L, const std::vector<uint8_t>& bytes, const std::string& chunkName) {
    // The length is passed explicitly because bytecode may contain zero bytes. 0 means the
    // function is on the stack, anything else that the message is.
    return LoadRewritten(
        L, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        chunkName.c_str());
}

constexpr const char* kClosedMessage = "the script state is closed";

// nullptr once the state is closed: its loader may already be gone while the scripts that
// closed it still run.
ScriptLoader* LoaderOf(lua_State* L) {
    if (StateCore* core = GetCore(L); core != nullptr && !core->IsOpen()) {
        return nullptr;
    }
    lua_pushlightuserdata(L, &kLoaderKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // In a state where Install never ran, the registry read gives nil and this becomes nullptr,
    // which callers report like a closed state.
    auto* loader = static_cast<ScriptLoader*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return loader;
}

// package.loaders entry: returns the chunk, or a message saying where it looked. A syntax error
// is an error of require, raised once the C++ locals are gone.
int SearchModule(lua_State* L) {
    ScriptLoader* loader = LoaderOf(L);
    const char* moduleName = luaL_checkstring(L, 1);
    if (loader == nullptr) {
        // A searcher that returns a string has not found the module; require joins these strings
        // into its own error, hence the leading newline and tab.
        lua_pushfstring(L, "\n\t%s", kClosedMessage);
        return 1;
    }
    {
        auto found = loader->Find(moduleName);
        if (!found) {
            lua_pushlstring(L, found.error().data(), found.error().size());
            return 1;
        }
        std::string chunkName = "@" + found->fileName;
        if (LoadChunk(L, found->bytes, chunkName) == 0) {
            return 1;
        }
    }
    return lua_error(L);
}

int LoadFile(lua_State* L) {
    ScriptLoader* loader = LoaderOf(L);
    const char* name = luaL_checkstring(L, 1);
    if (loader == nullptr) {
        lua_pushnil(L);
        lua_pushfstring(L, "cannot open %s: %s", name, kClosedMessage);
        return 2;
    }
    if (loader->Load(L, name)) {
        return 1;
    }
    lua_pushnil(L);
    // Load left the message on top, so the nil just pushed has to go beneath it to make the usual
    // (nil, message) pair.
    lua_insert(L, -2);
    return 2; // nil, message
}

int DoFile(lua_State* L) {
    ScriptLoader* loader = LoaderOf(L);
    const char* name = luaL_checkstring(L, 1);
    if (loader == nullptr) {
        return luaL_error(L, "cannot open %s: %s", name, kClosedMessage);
    }
    if (!loader->Load(L, name)) {
        return lua_error(L);
    }
    // Counts the slots below the chunk, so that only the chunk's results are returned. With one
    // argument the chunk sits at slot 2 and base is 1; three results bring the top to 4, and 4 - 1
    // = 3.
    int base = lua_gettop(L) - 1;
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

} // namespace

void ScriptLoader::AddSearchPath(std::string directory) {
    // Trimming comes before the duplicate check, so "lua/" and "lua" count as one directory. A
    // lone "/" is kept. A repeated directory keeps its first place in the order.
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    if (std::find(m_searchPaths.begin(), m_searchPaths.end(), directory) == m_searchPaths.end()) {
        m_searchPaths.push_back(std::move(directory));
    }
}

engine::Status ScriptLoader::AddBundle(const std::string& path, std::string name) {
    auto file = engine::BundleFile::OpenFile(path);
    if (!file) {
        return engine::Status::Failure("Failed to open script bundle '" + path +
                                       "': " + file.error() + ".");
    }
    m_bundles.push_back({std::move(name), *std::move(file)});
    return {};
}

std::vector<std::string> ScriptLoader::BundleNames() const {
    std::vector<std::string> names;
    for (const Bundle& b : m_bundles) {
        names.push_back(b.name);
    }
    return names;
}

std::optional<std::string> ScriptLoader::FileNameOf(std::string_view moduleName) {
    std::string name(moduleName);
    constexpr std::string_view kSuffix = ".lua";
    // The strict comparison leaves a bare ".lua" unstripped; it then turns into "/lua" and is
    // refused below for its leading slash.
    bool hasSuffix = name.size() > kSuffix.size() &&
                     name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
    if (hasSuffix) {
        // The suffix has to go before dots become slashes, or "init.lua" would end up as
        // "init/lua.lua".
        name.resize(name.size() - kSuffix.size());
    }
    std::replace(name.begin(), name.end(), '.', '/');
    std::replace(name.begin(), name.end(), '\\', '/');
    // Every segment must be a plain name: no root, no empty segment (".." became "//").
    if (name.empty() || name.front() == '/' || name.back() == '/' ||
        name.find("//") != std::string::npos || name.find(':') != std::string::npos) {
        return std::nullopt;
    }
    return name + ".lua";
}

engine::Result<ScriptLoader::Found> ScriptLoader::Find(std::string_view moduleName) const {
    auto fileName = FileNameOf(moduleName);
    if (!fileName) {
        return engine::Status::Failure("\n\tinvalid module name '" + std::string(moduleName) + "'");
    }
    std::string tried;
    for (const std::string& dir : m_searchPaths) {
        std::string path = dir + "/" + *fileName;
        if (engine::IsRegularFile(path)) {
            // A file that exists but cannot be read is listed like a missing one, and the search
            // goes on to the next place.
            if (auto bytes = engine::ReadFileBytes(path)) {
                return Found{*fileName, path, std::move(*bytes)};
            }
        }
        tried += "\n\tno file '" + path + "'";
    }
    for (const Bundle& bundle : m_bundles) {
        if (const engine::BundleEntryInfo* entry = bundle.file->Find(*fileName)) {
            auto bytes = bundle.file->Read(*entry);
            if (bytes) {
                return Found{*fileName, bundle.name + ":" + *fileName, *std::move(bytes)};
            }
            // An unreadable entry does not end the search: a later bundle may still supply the
            // module, and the read error stays in the message.
            tried += "\n\tunreadable entry '" + *fileName + "' in '" + bundle.name +
                     "': " + bytes.error();
            continue;
        }
        tried += "\n\tno entry '" + *fileName + "' in '" + bundle.name + "'";
    }
    // Each miss above appends a line, so this is empty only when there was nothing to search.
    if (tried.empty()) {
        tried = "\n\tno search path and no script bundle";
    }
    return engine::Status::Failure(std::move(tried));
}

bool ScriptLoader::Load(lua_State* L, std::string_view moduleName) const {
    auto found = Find(moduleName);
    std::string searched = found ? std::string() : found.error();
    if (!found && m_acceptFilePaths) {
        // Reached only after the module lookup failed, so a module wins over a file of the same
        // name. The chunk is then named by the path as given.
        std::string path(moduleName);
        if (engine::IsRegularFile(path)) {
            if (auto bytes = engine::ReadFileBytes(path)) {
                return LoadChunk(L, *bytes, "@" + path) == 0;
            }
        }
        searched += "\n\tno file '" + path + "'";
    }
    if (!found) {
        std::string message = "cannot open " + std::string(moduleName) + searched;
        lua_pushlstring(L, message.data(), message.size());
        return false;
    }
    std::string chunkName = "@" + found->fileName;
    return LoadChunk(L, found->bytes, chunkName) == 0;
}

void ScriptLoader::Install(lua_State* L) {
    lua_pushlightuserdata(L, &kLoaderKey);
    // The state holds a bare pointer to this object, so it must not move either. Paths and bundles
    // added after this call still count, since Find reads the lists each time.
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    // Keep the preload searcher; native modules and the default file search are not used.
    lua_rawgeti(L, -1, 1);
    // Builds a new loaders table instead of editing the old one, which drops the other stock
    // searchers at once. Slot 1 takes the preload searcher, slot 2 SearchModule.
    lua_newtable(L);
    lua_insert(L, -2);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, SearchModule);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -3, "loaders");
    lua_pop(L, 1);
    lua_pushstring(L, "");
    lua_setfield(L, -2, "path");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pop(L, 1);

    lua_pushcfunction(L, LoadFile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, DoFile);
    lua_setglobal(L, "dofile");
}

} // namespace script
