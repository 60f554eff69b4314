#pragma once
// The composition root: the dispatcher for facade messages, and the named managers.
//
// The dispatcher is process-wide and outlives every facade, so command and view registrations
// survive AppFacade::Release.

#include <memory>
#include <string>
#include <vector>

#include "host/core/controller.h"
#include "host/core/message.h"

namespace host {

class Facade {
public:
    virtual ~Facade() = default;
    Facade(const Facade&) = delete;
    Facade& operator=(const Facade&) = delete;

    // Sets the dispatcher to the process-wide Controller if it is still unset.
    virtual void InitFramework();
    virtual void RegisterCommand(const std::string& name, CommandClass commandClass);
    virtual void RemoveCommand(const std::string& name);
    virtual bool HasCommand(const std::string& name);

    void RegisterMultiCommand(CommandClass commandClass, const std::vector<std::string>& names);
    void RemoveMultiCommand(const std::vector<std::string>& names);
    // Runs the message's command, or its observing views, before returning.
    void SendMessageCommand(const std::string& name, Object body = {});

protected:
    // Runs InitFramework (the base version: a derived class runs its own from its constructor).
    Facade();

    IController* m_controller = nullptr;
};

class AppFacade : public Facade {
public:
    // The facade, created on first access.
    static AppFacade& Instance();
    // Drops the facade; the next Instance() creates a new one.
    static void Release();

    void InitFramework() override;
    // Sends "StartUp" once, then removes its command: a second StartUp does nothing.
    void StartUp();

private:
    AppFacade();
    static std::unique_ptr<AppFacade> _instance;
};

} // namespace host
