/*
 * Turns the bound classes and registered callbacks into one Lua text of annotations and empty
 * stubs that an editor can read. ScriptApiText resolves the bindings, then writes the header, the
 * namespace tables, enums and classes sorted by name, the value types, the routines and finally
 * the callbacks. Types of bound members pass through AnnotationType on the way, while callback
 * types are written as they were registered.
 */
#include "script/script_api.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "engine/files/file_util.h"
#include "script/lua_manager.h"
#include "script/value_types.h"

namespace script {

namespace {

constexpr const char* kHeader = R"lua(---@meta
-- The host's script API, written by vantrok-host --dump-script-api.

---@class ScriptEvent A host object's event: add and remove functions with
---`obj.ev = obj.ev + f` and `obj.ev = obj.ev - f`; any other assignment fails.
---@operator add(function): ScriptEvent
---@operator sub(function): ScriptEvent

)lua";

std::string ParameterName(const Overload& o, size_t i) {
    return i < o.parameterNames.size() ? o.parameterNames[i] : fmt::format("arg{}", i + 1);
}

// The script parameters of a form (self dropped) as (name, type).
std::vector<std::pair<std::string, std::string>> Parameters(const MemberInfo& m,
                                                            const Overload& o) {
    std::vector<std::string> types = o.ParameterTypes();
    if (!m.isStatic && !types.empty()) {
        types.erase(types.begin());
    }
    std::vector<std::pair<std::string, std::string>> out;
    // parameterNames does not count self, so index 0 is the first type left after the erase. With
    // the types Foo, number and string? on an instance method and the single name speed, the
    // result is (speed, number), (arg2, string?).
    for (size_t i = 0; i < types.size(); ++i) {
        out.emplace_back(ParameterName(o, i), types[i]);
    }
    return out;
}

// "name?" with the type's "|nil" dropped, as editors mark a parameter that may be left out.
std::string ParamLine(const std::string& name, const std::string& type) {
    // The mark comes off before AnnotationType sees the type, which would otherwise add "|nil" as
    // well: (count, integer?) becomes "count? integer".
    bool optional = !type.empty() && type.back() == '?';
    std::string t = AnnotationType(optional ? type.substr(0, type.size() - 1) : type);
    return fmt::format("---@param {}{} {}\n", name, optional ? "?" : "", t);
}

// Serves the overload lines, which must spell out the self that a stub's colon implies: (count,
// integer?) with withSelf gives "self, count?: integer".
std::string Signature(const std::vector<std::pair<std::string, std::string>>& params,
                      bool withSelf) {
    std::string text = withSelf ? "self" : "";
    for (const auto& [name, type] : params) {
        bool optional = !type.empty() && type.back() == '?';
        std::string t = AnnotationType(optional ? type.substr(0, type.size() - 1) : type);
        text += fmt::format("{}{}{}: {}", text.empty() ? "" : ", ", name, optional ? "?" : "", t);
    }
    return text;
}

std::string Returns(const Overload& o) {
    std::string text;
    for (const std::string& r : o.ResultTypes()) {
        text += (text.empty() ? "" : ", ") + AnnotationType(r);
    }
    return text;
}

// The first overload supplies the @param and @return lines and the stub's parameter list; the
// others become @overload lines. They must all come right before the function line, since an
// editor attaches annotations to the definition that follows. A member without overloads writes
// nothing.
void WriteFunction(std::string& out, const std::string& owner, const MemberInfo& m) {
    if (m.overloads.empty()) {
        return;
    }
    const Overload& first = *m.overloads.front();
    auto params = Parameters(m, first);
    for (const auto& [name, type] : params) {
        out += ParamLine(name, type);
    }
    for (const std::string& r : first.ResultTypes()) {
        out += fmt::format("---@return {}\n", AnnotationType(r));
    }
    for (size_t i = 1; i < m.overloads.size(); ++i) {
        const Overload& o = *m.overloads[i];
        std::string returns = Returns(o);
        out += fmt::format("---@overload fun({}){}\n", Signature(Parameters(m, o), !m.isStatic),
                           returns.empty() ? "" : ": " + returns);
    }
    std::string names;
    for (const auto& [name, type] : params) {
        names += (names.empty() ? "" : ", ") + name;
    }
    out += fmt::format("function {}{}{}({}) end\n\n", owner, m.isStatic ? "." : ":", m.name, names);
}

// The type of a property, from its getter now that every class is bound.
std::string PropertyType(const MemberInfo& m) {
    if (m.kind == MemberKind::Event) {
        return "event";
    }
    // A property without a getter, or whose getter lists no result, falls back to the type
    // recorded in valueType.
    if (m.getter != nullptr && !m.getter->ResultTypes().empty()) {
        return m.getter->ResultTypes().front();
    }
    return m.valueType;
}

// Appends the bare names to *names in the same pass, so the caller must hand in an empty string.
// For (dt, number) and (frame, integer) the result is "dt: number, frame: integer" and names
// becomes "dt, frame".
std::string CallbackSignature(const Bindings::ScriptCallback& c, std::string* names) {
    std::string signature;
    for (const auto& [name, type] : c.parameters) {
        signature += fmt::format("{}{}: {}", signature.empty() ? "" : ", ", name, type);
        *names += (names->empty() ? "" : ", ") + name;
    }
    return signature;
}

void WriteCallbacks(std::string& out, const Bindings& bindings) {
    out += "-- Functions the scripts define and the host calls.\n\n";
    // Modules the host requires: a class each, for the module's own table to take.
    std::vector<std::string> modules;
    // A searched vector, unlike a set, keeps the modules in the order the callbacks first mention
    // them.
    for (const Bindings::ScriptCallback& c : bindings.Callbacks()) {
        if (!c.module.empty() &&
            std::find(modules.begin(), modules.end(), c.module) == modules.end()) {
            modules.push_back(c.module);
        }
    }
    for (const std::string& module : modules) {
        out += fmt::format("---@class {} The module require(\"{}\") as the host calls it: start "
                           "the module's table with ---@type {}.\n",
                           module, module, module);
        for (const Bindings::ScriptCallback& c : bindings.Callbacks()) {
            if (c.module == module) {
                std::string names;
                out += fmt::format("---@field {} fun({}) {}\n", c.name,
                                   CallbackSignature(c, &names), c.doc);
            }
        }
        out += "\n";
    }
    std::set<std::string> tables;
    for (const Bindings::ScriptCallback& c : bindings.Callbacks()) {
        if (!c.module.empty()) {
            continue;
        }
        size_t dot = c.name.rfind('.');
        // insert reports whether the prefix is new, so a table is created once, ahead of its first
        // function: Game.OnStart and Game.OnStop share one "Game = {}". A name without a dot
        // becomes a plain global function.
        if (dot != std::string::npos && tables.insert(c.name.substr(0, dot)).second) {
            out += fmt::format("{} = {{}}\n", c.name.substr(0, dot));
        }
        out += fmt::format("---{}\n", c.doc);
        for (const auto& [name, type] : c.parameters) {
            out += fmt::format("---@param {} {}\n", name, type);
        }
        std::string names;
        CallbackSignature(c, &names);
        out += fmt::format("function {}({}) end\n\n", c.name, names);
    }
}

} // namespace

// Takes a type apart from the outside in, maps the innermost name and puts the rest back:
// "integer64[]?" loses "?" and then "[]", and comes out as "(integer|ffi.cdata*)[]|nil". A name
// with no mapping keeps its spelling.
std::string AnnotationType(std::string name) {
    bool optional = !name.empty() && name.back() == '?';
    if (optional) {
        name.pop_back();
    }
    std::string suffix;
    while (name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0) {
        name.resize(name.size() - 2);
        suffix += "[]";
    }
    if (name == "integer64") {
        // The array brackets bind tighter than the bar, so without parentheses only ffi.cdata*
        // would be an array.
        name = suffix.empty() ? "integer|ffi.cdata*" : "(integer|ffi.cdata*)";
    } else if (name == "event") {
        name = "ScriptEvent";
    } else if (name == "object") {
        name = "any"; // a class that is not bound
    }
    return name + suffix + (optional ? "|nil" : "");
}

std::string ScriptApiText(Bindings& bindings) {
    // Must run before any type is read: PropertyType counts on every class being bound by then.
    bindings.Resolve();
    std::string out = kHeader;
    std::set<std::string> namespaces;
    std::vector<const ClassInfo*> classes;
    for (const auto& c : bindings.Classes()) {
        classes.push_back(c.get());
    }
    // Sorting frees the class part of the text from the binding order. It also puts Outer before
    // Outer.Inner, so the outer table exists before the nested class is assigned into it.
    std::sort(classes.begin(), classes.end(),
              [](const ClassInfo* a, const ClassInfo* b) { return a->fullName < b->fullName; });
    for (const ClassInfo* c : classes) {
        // Walks the dotted prefixes from the left, so Game.UI.Panel yields Game before Game.UI. A
        // prefix that is itself a bound class is skipped here, because that class writes its own
        // table below.
        for (size_t dot = c->fullName.find('.'); dot != std::string::npos;
             dot = c->fullName.find('.', dot + 1)) {
            std::string ns = c->fullName.substr(0, dot);
            if (namespaces.insert(ns).second && bindings.Find(ns) == nullptr) {
                out += ns + " = {}\n\n";
            }
        }
    }
    for (const ClassInfo* c : classes) {
        if (c->isEnum) {
            out += fmt::format("---@enum {}\n{} = {{\n", c->fullName, c->fullName);
            for (const auto& [key, value] : c->enumValues) {
                out += fmt::format("    {} = {:.14g},\n", key, value);
            }
            out += "}\n\n";
            continue;
        }
        out += fmt::format("---@class {}{}\n", c->fullName,
                           c->base != nullptr ? " : " + c->base->fullName : "");
        // Fields and functions need separate passes: @field lines belong directly under @class,
        // while the functions have to follow the table they are stored in.
        for (const auto& m : c->members) {
            if (m->kind == MemberKind::Property || m->kind == MemberKind::Event) {
                std::string note = m->kind == MemberKind::Event ? ""
                                   : m->setter == nullptr       ? " read-only"
                                                                : "";
                out += fmt::format("---@field {} {}{}\n", m->name, AnnotationType(PropertyType(*m)),
                                   note);
            }
        }
        out += fmt::format("{} = {{}}\n", c->fullName);
        if (!c->isStatic) {
            out += fmt::format("---True for a live {} (or a class derived from it).\n---@param "
                               "value any\n---@return boolean\nfunction {}.IsInstance(value) end\n",
                               c->fullName, c->fullName);
        }
        out += "\n";
        for (const auto& m : c->members) {
            if (m->kind == MemberKind::Method || m->kind == MemberKind::Constructor) {
                WriteFunction(out, c->fullName, *m);
            }
        }
    }
    out += "-- The value types.\n";
    out += ValueTypeAnnotations();
    out += "\n-- Routines.\n";
    out += RoutineAnnotations();
    out += "\n";
    WriteCallbacks(out, bindings);
    return out;
}

engine::Status WriteScriptApi(Bindings& bindings, const std::string& path) {
    engine::Status status = engine::WriteFileAtomic(path, ScriptApiText(bindings));
    if (!status) {
        return engine::Status::Failure("Failed to write the script API to '" + path +
                                       "': " + status.error());
    }
    return {};
}

} // namespace script
