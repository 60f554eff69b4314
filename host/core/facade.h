#pragma once
// The composition root: the dispatcher for facade messages, and the named managers.
//
// The dispatcher is process-wide and outlives every facade, so command and view registrations
// survive AppFacade::Release.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/log.h"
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
    void SendMessageCommand(const std::string& name, MessageBody body = {});
    // The dispatcher SendMessageCommand runs messages through.
    IController& Dispatcher() const { return *m_controller; }

    // The manager registered under `name`; otherwise a new component T on the "GameManager"
    // scene object, registered under `name` after its Awake has run. Null (logged) when the
    // name holds something that is not a T, or when there is no "GameManager" object.
    template <typename T>
    T* AddManager(const std::string& name);
    // Registers an existing object unless the name is taken.
    void AddManager(const std::string& name, engine::Object* manager);
    // Null when the name is not registered, its object is gone or is not a T.
    template <typename T>
    T* GetManager(const std::string& name) const {
        return engine::Cast<T>(FindManager(name));
    }
    // Destroys a registered component and unregisters the name.
    void RemoveManager(const std::string& name);
    // Looks the "GameManager" scene object up again and forgets every manager (their
    // components stay).
    void Release();

    // The scene object that carries the managers, looked up by name while unset.
    static engine::GameObject* GameManagerObject();

protected:
    // Runs InitFramework (the base version: a derived class runs its own from its constructor).
    Facade();

    IController* m_controller = nullptr;

private:
    engine::Object* FindManager(const std::string& name) const;

    static inline engine::Ref<engine::GameObject> m_GameManager;
    static inline std::map<std::string, engine::Ref<engine::Object>> m_Managers;
};

template <typename T>
T* Facade::AddManager(const std::string& name) {
    if (engine::Object* existing = FindManager(name)) {
        T* typed = engine::Cast<T>(existing);
        if (typed == nullptr) {
            engine::Log::Error("Failed to add manager '{}': it is registered as a {}.", name,
                               existing->GetType().name);
        }
        return typed;
    }
    engine::GameObject* carrier = GameManagerObject();
    if (carrier == nullptr) {
        engine::Log::Error("Failed to add manager '{}': no scene object named \"GameManager\".",
                           name);
        return nullptr;
    }
    T* manager = carrier->AddComponent<T>();
    m_Managers[name] = manager;
    return manager;
}

class AppFacade : public Facade {
public:
    // The facade, created on first access.
    static AppFacade& Instance();
    // The same, for holders that must keep a released facade alive.
    static std::shared_ptr<AppFacade> Shared();
    // Drops the facade; the next Instance() creates a new one. It hides Facade::Release: call
    // that one as facade.Facade::Release().
    static void Release();

    // Runs the start-up command once per facade, registered under "StartUp" only while it runs:
    // a second StartUp does nothing. The command comes from the caller because it creates every
    // manager, which all stand above the facade.
    void StartUp(CommandClass startUp);

private:
    AppFacade();
    bool m_startedUp = false;
    static std::shared_ptr<AppFacade> _instance;
};

} // namespace host
