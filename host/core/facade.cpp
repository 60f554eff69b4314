/*
 * Fronts the process-wide controller for commands and messages, and keeps the table of named
 * managers. The table belongs to the facade, but commands live in the controller and outlast it.
 * StartUp empties the table and then, once per facade, sends the start-up message.
 */
#include "host/core/facade.h"

#include "host/core/noti_const.h"

namespace host {

Facade::Facade() {
    Facade::InitFramework();
}

void Facade::InitFramework() {
    if (m_controller == nullptr) {
        m_controller = &Controller::Instance();
    }
}

void Facade::RegisterCommand(const std::string& name, CommandClass commandClass) {
    m_controller->RegisterCommand(name, commandClass);
}

void Facade::RemoveCommand(const std::string& name) {
    m_controller->RemoveCommand(name);
}

bool Facade::HasCommand(const std::string& name) {
    return m_controller->HasCommand(name);
}

void Facade::RegisterMultiCommand(CommandClass commandClass,
                                  const std::vector<std::string>& names) {
    for (const auto& name : names) {
        RegisterCommand(name, commandClass);
    }
}

void Facade::RemoveMultiCommand(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        RemoveCommand(name);
    }
}

void Facade::SendMessageCommand(const std::string& name, MessageBody body) {
    // Runs the handlers before returning; nothing is queued.
    m_controller->ExecuteCommand(Message(name, std::move(body)));
}

void Facade::AddManager(const std::string& name, engine::Object* manager) {
    // The first manager found under a name keeps it, and a later one is ignored until that is
    // removed.
    if (manager != nullptr && FindManager(name) == nullptr) {
        m_Managers[name] = manager;
    }
}

void Facade::RemoveManager(const std::string& name) {
    auto it = m_Managers.find(name);
    if (it == m_Managers.end()) {
        return;
    }
    // Only components are destroyed; another kind of object merely loses its entry.
    if (auto* component = engine::Cast<engine::Component>(it->second.Get())) {
        engine::Object::Destroy(component);
    }
    m_Managers.erase(it);
}

void Facade::Release() {
    m_GameManager = engine::GameObject::Find("GameManager");
    // Forgets the managers without destroying them, unlike RemoveManager.
    m_Managers.clear();
}

engine::GameObject* Facade::GameManagerObject() {
    if (!m_GameManager) {
        m_GameManager = engine::GameObject::Find("GameManager");
    }
    return m_GameManager.Get();
}

engine::Object* Facade::FindManager(const std::string& name) const {
    auto it = m_Managers.find(name);
    return it == m_Managers.end() ? nullptr : it->second.Get();
}

std::shared_ptr<AppFacade> AppFacade::_instance;

AppFacade::AppFacade() = default;

AppFacade& AppFacade::Instance() {
    if (!_instance) {
        _instance.reset(new AppFacade());
    }
    return *_instance;
}

std::shared_ptr<AppFacade> AppFacade::Shared() {
    Instance();
    return _instance;
}

void AppFacade::Release() {
    // Drops only the static share. Holders from Shared() keep the old facade, while the next
    // Instance() call builds a new one.
    _instance.reset();
}

void AppFacade::StartUp(CommandClass startUp) {
    // The base version, which clears the manager table; the class's own Release() would drop the
    // instance. It runs on repeated calls too.
    Facade::Release();
    if (m_startedUp) {
        return;
    }
    // Set before sending, so a StartUp call made by the command itself does not send again.
    m_startedUp = true;
    RegisterCommand(NotiConst::START_UP, startUp);
    SendMessageCommand(NotiConst::START_UP);
    // The command serves this one send; left in place, it would stay in the controller after the
    // facade is gone.
    RemoveMultiCommand({NotiConst::START_UP});
}

} // namespace host
