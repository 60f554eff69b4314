#include "host/core/base.h"

#include "host/core/facade.h"
#include "host/core/lua_manager.h"
#include "host/core/manager_name.h"
#include "host/core/network_manager.h"
#include "host/core/object_pool_manager.h"
#include "host/core/sound_manager.h"
#include "host/core/timer_manager.h"
#include "host/resources/resource_manager.h"

namespace host {

VANTROK_REGISTER_TYPE(Base) {
    type.NoFactory();
}
VANTROK_REGISTER_TYPE(Manager) {
    type.NoFactory();
}
VANTROK_REGISTER_TYPE(View) {
    type.NoFactory();
}

std::shared_ptr<AppFacade> Base::facade() {
    if (!m_Facade) {
        m_Facade = AppFacade::Shared();
    }
    return m_Facade;
}

template <typename T>
T* Base::Cached(engine::Ref<T>& slot, const char* name) {
    if (!slot) {
        slot = facade()->template GetManager<T>(name);
    }
    return slot.Get();
}

LuaManager* Base::LuaManager() {
    return Cached(m_LuaMgr, ManagerName::Lua);
}
ResourceManager* Base::ResManager() {
    return Cached(m_ResMgr, ManagerName::Resource);
}
NetworkManager* Base::NetManager() {
    return Cached(m_NetMgr, ManagerName::Network);
}
SoundManager* Base::SoundManager() {
    return Cached(m_SoundMgr, ManagerName::Sound);
}
TimerManager* Base::TimerManager() {
    return Cached(m_TimerMgr, ManagerName::Timer);
}
engine::Component* Base::ThreadManager() {
    return Cached(m_ThreadMgr, ManagerName::Thread);
}
ObjectPoolManager* Base::ObjPoolManager() {
    return Cached(m_ObjectPoolMgr, ManagerName::ObjectPool);
}

void Base::RegisterMessage(IView* view, const std::vector<std::string>& messages) {
    if (view == nullptr || messages.empty()) {
        return;
    }
    Controller::Instance().RegisterViewCommand(view, messages);
}

void Base::RemoveMessage(IView* view, const std::vector<std::string>& messages) {
    if (view == nullptr || messages.empty()) {
        return;
    }
    Controller::Instance().RemoveViewCommand(view, messages);
}

} // namespace host
