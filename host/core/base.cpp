/*
 * Gives components lazy access to the facade and its managers, and passes view registrations
 * straight to the process-wide controller.
 */
#include "host/core/base.h"

#include "host/core/facade.h"
#include "host/core/manager_name.h"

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
    // The cached pointer shares ownership, so a component keeps using this facade even after
    // AppFacade::Release() has dropped the static one.
    if (!m_Facade) {
        m_Facade = AppFacade::Shared();
    }
    return m_Facade;
}

engine::Component* Base::ThreadManager() {
    // A null result is not remembered: the next call searches again.
    return Cached(m_ThreadMgr, ManagerName::Thread);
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
