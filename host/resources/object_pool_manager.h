#pragma once
// The named manager "ObjectPoolManager": pools of copies of a template object, by name. Get
// hands out an idle copy (activated) or makes a new one; Release deactivates a copy and keeps
// it, under the manager's own object, for the next Get.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "host/core/base.h"

namespace host {

class ObjectPoolManager : public Manager {
    VANTROK_OBJECT(ObjectPoolManager, Manager)
    // Creates (or replaces) the pool with `initialSize` idle copies. False without a template, or
    // when the copies' hooks dropped or replaced the pool.
    bool CreatePool(const std::string& name, engine::GameObject* prefab, int initialSize = 0);
    bool HasPool(const std::string& name) const { return m_pools.contains(name); }
    // An idle copy, or a new one; null when there is no such pool or its template is gone.
    engine::GameObject* Get(const std::string& name);
    // Returns a copy to its pool. False for an object the pool did not hand out.
    bool Release(const std::string& name, engine::GameObject* object);
    // Idle copies ready for Get.
    size_t IdleCount(const std::string& name) const;
    // Destroys the pool's idle copies and forgets it; handed-out copies stay with their users.
    void DestroyPool(const std::string& name);

private:
    struct Pool {
        engine::Ref<engine::GameObject> prefab;
        std::vector<engine::Ref<engine::GameObject>> idle;
        std::vector<engine::Ref<engine::GameObject>> out;
    };
    engine::GameObject* MakeCopy(Pool& pool);
    // Whether `name` still names `pool`: a copy's hooks run scripts that may drop or replace the
    // pool, or destroy this manager (callers test that first).
    bool Holds(const std::string& name, const std::shared_ptr<Pool>& pool) const;

    // Shared, so that a pool dropped while one of its copies is being made stays valid.
    std::map<std::string, std::shared_ptr<Pool>> m_pools;
};

} // namespace host
