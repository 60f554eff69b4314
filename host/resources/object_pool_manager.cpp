/*
 * Keeps named pools of object copies, reusing idle ones and instantiating more when none is left.
 * A copy sits in its pool's idle list or, while a user has it, in the out list; Get and Release
 * move it between them. Making, activating or deactivating a copy can run scripts that change the
 * pools or destroy the manager, so the methods hold the pool by shared_ptr, watch the manager
 * through a Ref, and test both again after such calls.
 */
#include "host/resources/object_pool_manager.h"

#include <algorithm>

#include "engine/core/instantiate.h"
#include "host/core/manager_name.h"

namespace host {

VANTROK_REGISTER_TYPE(ObjectPoolManager) {}

bool ObjectPoolManager::CreatePool(const std::string& name, engine::GameObject* prefab,
                                   int initialSize) {
    if (prefab == nullptr) {
        return false;
    }
    // An existing pool of this name goes first, with its idle copies.
    DestroyPool(name);
    auto pool = std::make_shared<Pool>();
    pool->prefab = prefab;
    m_pools[name] = pool;
    engine::Ref<ObjectPoolManager> self(this);
    // The conditions are tested anew for each copy. A template destroyed midway ends the loop
    // early, and the pool is kept with fewer copies; a zero or negative size makes none.
    for (int i = 0; i < initialSize && self && Holds(name, pool) && pool->prefab; ++i) {
        engine::Ref<engine::GameObject> copy(MakeCopy(*pool));
        if (!self || !Holds(name, pool)) {
            // The pool this copy was made for is gone, so no list would ever hold it.
            engine::Object::Destroy(copy.Get());
            break;
        }
        if (copy) {
            copy->SetActive(false);
            pool->idle.push_back(copy);
        }
    }
    // False when the copies' hooks dropped or replaced the pool, or destroyed this manager.
    return self && Holds(name, pool);
}

bool ObjectPoolManager::Holds(const std::string& name, const std::shared_ptr<Pool>& pool) const {
    auto it = m_pools.find(name);
    // Comparing pointers tells a replacement pool under the same name from the one the caller
    // started with.
    return it != m_pools.end() && it->second == pool;
}

engine::GameObject* ObjectPoolManager::MakeCopy(Pool& pool) {
    return engine::Instantiate(*pool.prefab.Get(), gameObject());
}

engine::GameObject* ObjectPoolManager::Get(const std::string& name) {
    auto it = m_pools.find(name);
    if (it == m_pools.end()) {
        return nullptr;
    }
    std::shared_ptr<Pool> pool = it->second;
    engine::Ref<ObjectPoolManager> self(this);
    // Dead references are dropped first, so the last idle entry taken below is a live object.
    std::erase_if(pool->idle, [](const auto& ref) { return !ref; });
    std::erase_if(pool->out, [](const auto& ref) { return !ref; });
    engine::GameObject* copy = nullptr;
    if (!pool->idle.empty()) {
        copy = pool->idle.back().Get();
        // The copy leaves the list before its hooks run; a hook that calls Get for this pool would
        // otherwise be handed the same object.
        pool->idle.pop_back();
        copy->SetActive(true);
    } else if (pool->prefab) {
        engine::Ref<engine::GameObject> made(MakeCopy(*pool));
        if (made) {
            made->SetActive(true);
        }
        copy = made.Get();
    }
    // The copy's hooks may have destroyed it; it is recorded only in a pool that still exists.
    engine::Ref<engine::GameObject> handed(copy);
    if (handed && self && Holds(name, pool)) {
        pool->out.push_back(handed);
    }
    return handed.Get();
}

bool ObjectPoolManager::Release(const std::string& name, engine::GameObject* object) {
    auto it = m_pools.find(name);
    if (it == m_pools.end() || object == nullptr) {
        return false;
    }
    std::shared_ptr<Pool> pool = it->second;
    engine::Ref<engine::GameObject> released(object);
    auto out = std::find(pool->out.begin(), pool->out.end(), released);
    // Only objects in the out list are accepted. A second Release of the same object finds nothing
    // and returns false, so a copy cannot enter the idle list twice.
    if (out == pool->out.end()) {
        return false;
    }
    // Erased before SetActive, so a hook that releases the object again is refused.
    pool->out.erase(out);
    engine::Ref<ObjectPoolManager> self(this);
    object->SetActive(false);
    if (!released || !self || !Holds(name, pool)) {
        return false;
    }
    object->SetParent(gameObject(), false);
    pool->idle.push_back(released);
    return true;
}

size_t ObjectPoolManager::IdleCount(const std::string& name) const {
    auto it = m_pools.find(name);
    if (it == m_pools.end()) {
        return 0;
    }
    // Copies destroyed from outside stay in the list until the next Get, so only live references
    // are counted.
    return static_cast<size_t>(std::count_if(it->second->idle.begin(), it->second->idle.end(),
                                             [](const auto& ref) { return bool(ref); }));
}

void ObjectPoolManager::DestroyPool(const std::string& name) {
    auto it = m_pools.find(name);
    if (it == m_pools.end()) {
        return;
    }
    for (auto& idle : it->second->idle) {
        if (engine::GameObject* copy = idle.Get()) {
            engine::Object::Destroy(copy);
        }
    }
    // The out list goes with the pool, so a copy handed out earlier can no longer be released to
    // this name, even after a new pool is created under it.
    m_pools.erase(it);
}

// Base's accessor lives beside the manager it returns.
ObjectPoolManager* Base::ObjPoolManager() {
    return Cached(m_ObjectPoolMgr, ManagerName::ObjectPool);
}

} // namespace host
