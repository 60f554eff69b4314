#include "script/script_api.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "engine/files/file_util.h"

namespace script {

namespace {

// Our type names in the annotation language's words.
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
        name = "integer|ffi.cdata*";
    } else if (name == "any" || name == "event") {
        name = "any";
    }
    return name + suffix + (optional ? "|nil" : "");
}

void WriteFunction(std::string& out, const std::string& owner, const MemberInfo& m) {
    bool first = true;
    for (const auto& o : m.overloads) {
        std::vector<std::string> params = o->ParameterTypes();
        if (!m.isStatic && !params.empty()) {
            params.erase(params.begin()); // self
        }
        std::vector<std::string> results = o->ResultTypes();
        if (first) {
            for (size_t i = 0; i < params.size(); ++i) {
                out += fmt::format("---@param arg{} {}\n", i + 1, AnnotationType(params[i]));
            }
            for (const std::string& r : results) {
                out += fmt::format("---@return {}\n", AnnotationType(r));
            }
            first = false;
            continue;
        }
        std::string signature;
        for (size_t i = 0; i < params.size(); ++i) {
            signature +=
                fmt::format("{}arg{}: {}", i ? ", " : "", i + 1, AnnotationType(params[i]));
        }
        std::string returns;
        for (size_t i = 0; i < results.size(); ++i) {
            returns += (i ? ", " : "") + AnnotationType(results[i]);
        }
        out += fmt::format("---@overload fun({}{}){}\n", m.isStatic ? "" : "self, ", signature,
                           returns.empty() ? "" : ": " + returns);
    }
    // The declared form carries the first overload's parameters.
    std::vector<std::string> names;
    if (!m.overloads.empty()) {
        std::vector<std::string> params = m.overloads.front()->ParameterTypes();
        size_t count = params.size() - (!m.isStatic && !params.empty() ? 1 : 0);
        for (size_t i = 0; i < count; ++i) {
            names.push_back(fmt::format("arg{}", i + 1));
        }
    }
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        joined += (i ? ", " : "") + names[i];
    }
    out +=
        fmt::format("function {}{}{}({}) end\n\n", owner, m.isStatic ? "." : ":", m.name, joined);
}

} // namespace

std::string ScriptApiText(Bindings& bindings) {
    bindings.Resolve();
    std::string out =
        "---@meta\n-- The host's script API, written by vantrok-host --dump-script-api.\n\n";
    std::set<std::string> namespaces;
    std::vector<const ClassInfo*> classes;
    for (const auto& c : bindings.Classes()) {
        classes.push_back(c.get());
    }
    std::sort(classes.begin(), classes.end(),
              [](const ClassInfo* a, const ClassInfo* b) { return a->fullName < b->fullName; });
    for (const ClassInfo* c : classes) {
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
        for (const auto& m : c->members) {
            if (m->kind == MemberKind::Property || m->kind == MemberKind::Event) {
                std::string access = m->kind == MemberKind::Event
                                         ? " event: obj.x = obj.x + f / - f"
                                     : m->setter == nullptr ? " read-only"
                                                            : "";
                out += fmt::format("---@field {} {}{}\n", m->name, AnnotationType(m->valueType),
                                   access.empty() ? "" : " @" + access);
            }
        }
        if (!c->isStatic) {
            out += "---@field IsInstance fun(value: any): boolean kind test\n";
        }
        out += fmt::format("{} = {{}}\n\n", c->fullName);
        for (const auto& m : c->members) {
            if (m->kind == MemberKind::Method || m->kind == MemberKind::Constructor) {
                WriteFunction(out, c->fullName, *m);
            }
        }
    }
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
