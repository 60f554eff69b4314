/*
 * Keeps named pools of prefab copies, so that objects are reused instead of being created each
 * time. CreatePool fills a pool with inactive copies, Get activates one and records it as out, and
 * Release accepts it back on the strength of that record. Both lists hold references that can turn
 * empty, so they are filtered before use.
 */
#include "host/core/object_pool_manager.h"

#include <algorithm>

#include "engine/core/scene_file.h"

namespace host {

VANTROK_REGISTER_TYPE(ObjectPoolManager) {}

bool ObjectPoolManager::CreatePool(const std::string& name, engine::GameObject* prefab,
                                   int initialSize) {
    // A null prefab is refused before DestroyPool runs, so an existing pool of that name stays as
    // it was.
    if (prefab == nullptr) {
        return false;
    }
    DestroyPool(name);
    Pool& pool = m_pools[name];
    pool.prefab = prefab;
    for (int i = 0; i < initialSize; ++i) {
        engine::GameObject* copy = MakeCopy(pool);
        copy->SetActive(false);
        pool.idle.push_back(copy);
    }
    return true;
}

engine::GameObject* ObjectPoolManager::MakeCopy(Pool& pool) {
    return engine::Instantiate(*pool.prefab.Get(), gameObject());
}

engine::GameObject* ObjectPoolManager::Get(const std::string& name) {
    auto it = m_pools.find(name);
    if (it == m_pools.end()) {
        return nullptr;
    }
    Pool& pool = it->second;
    // Copies destroyed elsewhere leave empty references. Without this step, back() could yield
    // null and SetActive would be called on it.
    std::erase_if(pool.idle, [](const auto& ref) { return !ref; });
    std::erase_if(pool.out, [](const auto& ref) { return !ref; });
    engine::GameObject* copy = nullptr;
    if (!pool.idle.empty()) {
        copy = pool.idle.back().Get();
        pool.idle.pop_back();
        copy->SetActive(true);
    } else if (pool.prefab) {
        // The pool grows on demand without a limit: one created with 2 copies makes a third when
        // both are out.
        copy = MakeCopy(pool);
        copy->SetActive(true);
    }
    if (copy != nullptr) {
        pool.out.push_back(copy);
    }
    return copy;
}

bool ObjectPoolManager::Release(const std::string& name, engine::GameObject* object) {
    auto it = m_pools.find(name);
    if (it == m_pools.end() || object == nullptr) {
        return false;
    }
    Pool& pool = it->second;
    // Only a copy recorded as out is taken back, so a second Release of the same object returns
    // false instead of putting it in the idle list twice.
    auto out = std::find(pool.out.begin(), pool.out.end(), engine::Ref<engine::GameObject>(object));
    if (out == pool.out.end()) {
        return false;
    }
    pool.out.erase(out);
    object->SetActive(false);
    object->SetParent(gameObject(), false);
    pool.idle.push_back(object);
    return true;
}

size_t ObjectPoolManager::IdleCount(const std::string& name) const {
    auto it = m_pools.find(name);
    if (it == m_pools.end()) {
        return 0;
    }
    // Empty references stay in the list until the next Get, so size() could count too many.
    return static_cast<size_t>(std::count_if(it->second.idle.begin(), it->second.idle.end(),
                                             [](const auto& ref) { return bool(ref); }));
}

void ObjectPoolManager::DestroyPool(const std::string& name) {
    auto it = m_pools.find(name);
    if (it == m_pools.end()) {
        return;
    }
    // Copies that are out are left alone. Their record goes with the pool, so a later Release of
    // them returns false.
    for (auto& idle : it->second.idle) {
        if (engine::GameObject* copy = idle.Get()) {
            engine::Object::Destroy(copy);
        }
    }
    m_pools.erase(it);
}

} // namespace host
