#pragma once
// The facade's dispatcher: message names to command classes, and views to the names they observe.
// One process-wide instance that outlives every facade. Both maps are guarded by m_syncRoot;
// commands and views run outside the lock, so they may register and send in turn.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/core/message.h"

namespace host {

// A command class: runs a fresh command of its class for one message. The command lives for
// that one Execute, on the stack, so a message costs no allocation for it.
using CommandClass = void (*)(const IMessage& message);

template <typename T>
requires std::derived_from<T, ICommand> CommandClass CommandOf() {
    return [](const IMessage& message) {
        T command;
        command.Execute(message);
    };
}

class IController {
public:
    virtual ~IController() = default;
    virtual void RegisterCommand(const std::string& name, CommandClass commandClass) = 0;
    virtual void RegisterViewCommand(IView* view, const std::vector<std::string>& names) = 0;
    virtual void ExecuteCommand(const IMessage& message) = 0;
    virtual void RemoveCommand(const std::string& name) = 0;
    virtual void RemoveViewCommand(IView* view, const std::vector<std::string>& names) = 0;
    virtual bool HasCommand(const std::string& name) = 0;
    // Changes with every registration and removal, of commands and views alike.
    virtual uint64_t Revision() const = 0;
    // The command class registered for the name, or null.
    virtual CommandClass FindCommand(const std::string& name) = 0;
};

// Runs many messages of one name (a socket drain) as ExecuteCommand would, looking the name's
// command up only when a registration changed since the last message.
class CachedCommand {
public:
    explicit CachedCommand(IController& controller) : m_controller(controller) {}
    void Execute(const IMessage& message) {
        // Read before the look-up: a change racing it makes the next message look again.
        const uint64_t revision = m_controller.Revision();
        if (revision != m_revision) {
            m_class = m_controller.FindCommand(message.Name());
            m_revision = revision;
        }
        if (m_class != nullptr) {
            m_class(message);
        } else {
            m_controller.ExecuteCommand(message); // the observing views
        }
    }

private:
    IController& m_controller;
    CommandClass m_class = nullptr;
    uint64_t m_revision = 0; // never a controller's
};

class Controller : public IController {
public:
    // The process-wide dispatcher, created on first use and never destroyed.
    static IController& Instance();

    virtual void InitializeController() {}
    void ExecuteCommand(const IMessage& message) override;
    void RegisterCommand(const std::string& name, CommandClass commandClass) override;
    void RegisterViewCommand(IView* view, const std::vector<std::string>& names) override;
    bool HasCommand(const std::string& name) override;
    void RemoveCommand(const std::string& name) override;
    void RemoveViewCommand(IView* view, const std::vector<std::string>& names) override;
    uint64_t Revision() const override { return m_revision.load(std::memory_order_acquire); }
    CommandClass FindCommand(const std::string& name) override;

    // Drops every registration of a view; called when the view goes away.
    void ForgetView(IView* view);

protected:
    Controller() { InitializeController(); }

private:
    bool IsObserving(IView* view, const std::string& name);

    std::unordered_map<std::string, CommandClass> m_commandMap;
    // In registration order: views are notified in this order.
    std::vector<std::pair<IView*, std::vector<std::string>>> m_viewCmdMap;
    std::mutex m_syncRoot;
    // Bumped under m_syncRoot by every change of either map.
    std::atomic<uint64_t> m_revision{1};

    friend class IView;
    static Controller* m_instance;
    static std::mutex m_staticSyncRoot;
};

} // namespace host
