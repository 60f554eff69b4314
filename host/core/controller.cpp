/*
 * Routes a message by name, either to the one command registered for it or, when there is none, to
 * the views observing it. Registrations change under m_syncRoot and bump a revision, which lets
 * CachedCommand notice that its look-up is stale. Sending copies what it needs under the lock and
 * calls out after releasing it, so handlers can register, remove or send themselves.
 */
#include "host/core/controller.h"

#include <algorithm>

#include <fmt/format.h>

namespace host {

Controller* Controller::m_instance = nullptr;
std::mutex Controller::m_staticSyncRoot;

std::string Message::ToString() const {
    // Prints the type of the body, not its value.
    return fmt::format("Notification Name: {}\nBody:{}\nType:{}", m_name,
                       m_body.has_value() ? m_body.type().name() : "null",
                       m_type.empty() ? "null" : m_type);
}

// Holds the static lock while ForgetView takes m_syncRoot. Code that holds m_syncRoot must
// therefore not call Instance(), or two threads could deadlock.
IView::~IView() {
    // Only a dispatcher that exists can hold the view.
    std::scoped_lock lock(Controller::m_staticSyncRoot);
    if (Controller::m_instance != nullptr) {
        Controller::m_instance->ForgetView(this);
    }
}

IController& Controller::Instance() {
    std::scoped_lock lock(m_staticSyncRoot);
    if (m_instance == nullptr) {
        m_instance = new Controller();
    }
    return *m_instance;
}

void Controller::ExecuteCommand(const IMessage& message) {
    CommandClass commandClass = nullptr;
    std::vector<IView*> views;
    {
        std::scoped_lock lock(m_syncRoot);
        auto it = m_commandMap.find(message.Name());
        if (it != m_commandMap.end()) {
            // A command takes precedence: views observing the same name are not notified while it
            // is registered.
            commandClass = it->second;
        } else {
            for (const auto& [view, names] : m_viewCmdMap) {
                if (std::find(names.begin(), names.end(), message.Name()) != names.end()) {
                    views.push_back(view);
                }
            }
        }
    }
    if (commandClass != nullptr) {
        commandClass(message);
    }
    // A view may remove or destroy another one while it handles the message.
    for (IView* view : views) {
        // The copied pointer may be stale by now. IsObserving only compares it with the registered
        // ones, so a destroyed view is skipped without being touched. A view added during this
        // send waits for the next message.
        if (IsObserving(view, message.Name())) {
            view->OnMessage(message);
        }
    }
}

void Controller::RegisterCommand(const std::string& name, CommandClass commandClass) {
    std::scoped_lock lock(m_syncRoot);
    // A second registration under the same name replaces the first.
    m_commandMap[name] = commandClass;
    m_revision.fetch_add(1, std::memory_order_acq_rel);
}

CommandClass Controller::FindCommand(const std::string& name) {
    std::scoped_lock lock(m_syncRoot);
    auto it = m_commandMap.find(name);
    return it != m_commandMap.end() ? it->second : nullptr;
}

void Controller::RegisterViewCommand(IView* view, const std::vector<std::string>& names) {
    std::scoped_lock lock(m_syncRoot);
    auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(),
                           [view](const auto& entry) { return entry.first == view; });
    // Bumped before the map changes, but a reader that sees the new number still waits in
    // FindCommand for this lock.
    m_revision.fetch_add(1, std::memory_order_acq_rel);
    if (it == m_viewCmdMap.end()) {
        m_viewCmdMap.emplace_back(view, names);
        return;
    }
    // Merges without duplicates: a view observing {A, B} that registers {B, C} ends with {A, B,
    // C}.
    for (const auto& name : names) {
        if (std::find(it->second.begin(), it->second.end(), name) == it->second.end()) {
            it->second.push_back(name);
        }
    }
}

bool Controller::HasCommand(const std::string& name) {
    std::scoped_lock lock(m_syncRoot);
    return m_commandMap.contains(name);
}

void Controller::RemoveCommand(const std::string& name) {
    std::scoped_lock lock(m_syncRoot);
    m_commandMap.erase(name);
    m_revision.fetch_add(1, std::memory_order_acq_rel);
}

void Controller::RemoveViewCommand(IView* view, const std::vector<std::string>& names) {
    std::scoped_lock lock(m_syncRoot);
    auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(),
                           [view](const auto& entry) { return entry.first == view; });
    if (it == m_viewCmdMap.end()) {
        return;
    }
    m_revision.fetch_add(1, std::memory_order_acq_rel);
    // The entry stays even when its list becomes empty, so a view that registers again keeps its
    // place in the notification order.
    std::erase_if(it->second, [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    });
}

bool Controller::IsObserving(IView* view, const std::string& name) {
    std::scoped_lock lock(m_syncRoot);
    for (const auto& [observer, names] : m_viewCmdMap) {
        if (observer == view) {
            return std::find(names.begin(), names.end(), name) != names.end();
        }
    }
    return false;
}

void Controller::ForgetView(IView* view) {
    std::scoped_lock lock(m_syncRoot);
    std::erase_if(m_viewCmdMap, [view](const auto& entry) { return entry.first == view; });
    m_revision.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace host
