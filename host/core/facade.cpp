#include "host/core/facade.h"

#include "host/core/noti_const.h"
#include "host/core/start_up_command.h"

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

void Facade::SendMessageCommand(const std::string& name, Object body) {
    m_controller->ExecuteCommand(Message(name, std::move(body)));
}

std::unique_ptr<AppFacade> AppFacade::_instance;

AppFacade::AppFacade() {
    AppFacade::InitFramework();
}

AppFacade& AppFacade::Instance() {
    if (!_instance) {
        _instance.reset(new AppFacade());
    }
    return *_instance;
}

void AppFacade::Release() {
    _instance.reset();
}

void AppFacade::InitFramework() {
    Facade::InitFramework();
    RegisterCommand(NotiConst::START_UP, CommandOf<StartUpCommand>());
}

void AppFacade::StartUp() {
    SendMessageCommand(NotiConst::START_UP);
    RemoveMultiCommand({NotiConst::START_UP});
}

} // namespace host
