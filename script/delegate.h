#pragma once
// A multicast callback list (an "event" in script terms): zero or more callbacks, called in the
// order they were added. Scripts add and remove their functions with `obj.ev = obj.ev + f` and
// `obj.ev = obj.ev - f`; host code adds C++ callbacks with Add.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "script/lua_ref.h"

namespace script {

template <class... Args>
class Delegate {
public:
    using Callback = std::function<void(Args...)>;

    void Add(Callback callback) {
        Change([&](auto& entries) { entries.push_back({std::move(callback), {}, {}, false}); });
    }
    // Adds a script function; it is called with the delegate's arguments.
    void Add(const LuaFunction& fn) {
        Change([&](auto& entries) { entries.push_back({{}, fn, {}, false}); });
    }
    // Adds a script function with its "self": it is called with self before the arguments, and
    // removing fn removes it.
    void Add(const LuaFunction& fn, const LuaTable& self) {
        Change([&](auto& entries) { entries.push_back({{}, fn, self, true}); });
    }
    // Removes the last occurrence of fn; false when it is not in the list.
    bool Remove(const LuaFunction& fn) {
        const std::vector<Entry>& entries = *m_entries;
        for (size_t i = entries.size(); i-- > 0;) {
            if (entries[i].script.RefersToSame(fn)) {
                Change(
                    [&](auto& copy) { copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(i)); });
                return true;
            }
        }
        return false;
    }
    void Clear() { m_entries = NoEntries(); }
    bool Empty() const { return m_entries->empty(); }
    size_t Count() const { return m_entries->size(); }

    // Calls every callback of the list as it was when the call began, so callbacks may change
    // the list. A script error stops the walk and propagates as LuaException.
    void Invoke(Args... args) const {
        // The list is never changed in place: holding it is the snapshot, without a copy.
        std::shared_ptr<const std::vector<Entry>> snapshot = m_entries;
        for (const Entry& entry : *snapshot) {
            // Script functions are called straight, without a wrapper in between.
            if (entry.callback) {
                entry.callback(args...);
            } else if (entry.hasSelf) {
                entry.script.Call(entry.self, args...);
            } else {
                entry.script.Call(args...);
            }
        }
    }

private:
    struct Entry {
        Callback callback;  // a host callback; empty for a script function
        LuaFunction script; // set for script functions, so Remove can find them
        LuaTable self;
        bool hasSelf = false;
    };
    static std::shared_ptr<const std::vector<Entry>> NoEntries() {
        static const auto empty = std::make_shared<const std::vector<Entry>>();
        return empty;
    }
    // Copy on write: changes make a new list, so a walk under way keeps its own.
    template <class F>
    void Change(F&& change) {
        auto copy = std::make_shared<std::vector<Entry>>(*m_entries);
        change(*copy);
        m_entries = std::move(copy);
    }
    std::shared_ptr<const std::vector<Entry>> m_entries = NoEntries();
};

template <class T>
struct IsDelegate : std::false_type {};
template <class... A>
struct IsDelegate<Delegate<A...>> : std::true_type {};

} // namespace script
