#pragma once
// A multicast callback list (an "event" in script terms): zero or more callbacks, called in the
// order they were added. Scripts add and remove their functions with `obj.ev = obj.ev + f` and
// `obj.ev = obj.ev - f`; host code adds C++ callbacks with Add.

#include <functional>
#include <utility>
#include <vector>

#include "script/lua_ref.h"

namespace script {

template <class... Args>
class Delegate {
public:
    using Callback = std::function<void(Args...)>;

    void Add(Callback callback) { m_entries.push_back({std::move(callback), {}}); }
    // Adds a script function; it is called with the delegate's arguments.
    void Add(const LuaFunction& fn) {
        m_entries.push_back({[fn](Args... args) { fn.Call(args...); }, fn});
    }
    // Adds a script function with its "self": it is called with self before the arguments, and
    // removing fn removes it.
    void Add(const LuaFunction& fn, const LuaTable& self) {
        m_entries.push_back({[fn, self](Args... args) { fn.Call(self, args...); }, fn});
    }
    // Removes the last occurrence of fn; false when it is not in the list.
    bool Remove(const LuaFunction& fn) {
        for (size_t i = m_entries.size(); i-- > 0;) {
            if (m_entries[i].script.RefersToSame(fn)) {
                m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }
    void Clear() { m_entries.clear(); }
    bool Empty() const { return m_entries.empty(); }
    size_t Count() const { return m_entries.size(); }

    // Calls every callback on a snapshot, so callbacks may change the list. A script error
    // stops the walk and propagates as LuaException.
    void Invoke(Args... args) const {
        std::vector<Entry> snapshot = m_entries;
        for (const Entry& entry : snapshot) {
            if (entry.callback) {
                entry.callback(args...);
            }
        }
    }

private:
    struct Entry {
        Callback callback;
        LuaFunction script; // set for script functions, so Remove can find them
    };
    std::vector<Entry> m_entries;
};

template <class T>
struct IsDelegate : std::false_type {};
template <class... A>
struct IsDelegate<Delegate<A...>> : std::true_type {};

} // namespace script
