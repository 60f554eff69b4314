/*
 * Delivers tokens, messages and the dependency check's result by posting jobs to the installed
 * messaging thread. Install and Uninstall connect and disconnect that thread, and DeliverDue, run
 * from the main thread, walks the scenario's timed events in order. The handlers, the event
 * position and the thread pointer share one mutex. Delivery copies the handlers under that mutex
 * and calls them after releasing it, and calls are recorded before it is taken, because recording
 * takes it too.
 */
#include "sdk/push/push_messaging.h"

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "sdk/services/local_services.h"

namespace sdk {
namespace {

// Read in both directions, by ToString and ParseDependencyStatus. A new status needs a row here
// and a larger array size; without the row it would print as "UnavailableOther" and could not be
// parsed.
constexpr std::array<std::pair<DependencyStatus, std::string_view>, 8> kStatusNames{{
    {DependencyStatus::Available, "Available"},
    {DependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
    {DependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
    {DependencyStatus::UnavailableMissing, "UnavailableMissing"},
    {DependencyStatus::UnavailablePermission, "UnavailablePermission"},
    {DependencyStatus::UnavailableUpdateRequired, "UnavailableUpdateRequired"},
    {DependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
    {DependencyStatus::UnavailableOther, "UnavailableOther"},
}};

// Push entries say where they ran: on the messaging thread, or on the caller's.
void Record(bool callback, std::string_view name, EventArgs args = EventArgs::object());

// The "notification" key is present only when the message has one, while "data" is there even if
// empty. If a data key repeats, the log shows its last value, though handlers still receive both
// pairs.
EventArgs MessageArgs(const PushMessage& message) {
    EventArgs args = EventArgs::object();
    args["from"] = message.from;
    args["link"] = message.link;
    if (message.notification) {
        args["notification"] = {{"title", message.notification->title},
                                {"body", message.notification->body}};
    }
    EventArgs data = EventArgs::object();
    for (const auto& [key, value] : message.data) {
        data[key] = value;
    }
    args["data"] = std::move(data);
    return args;
}

// The mutex guards all the other fields. The thread is borrowed, and null means no services are
// installed.
struct State {
    std::mutex mutex;
    WorkerThread* thread = nullptr;
    PushScenario scenario;
    size_t nextEvent = 0;
    bool tokenDelivered = false;
    PushMessaging::HandlerId nextId = 1;
    std::map<PushMessaging::HandlerId, PushMessaging::TokenHandler> tokenHandlers;
    std::map<PushMessaging::HandlerId, PushMessaging::MessageHandler> messageHandlers;
};

State& Shared() {
    static State state;
    return state;
}

// Must not be called with the state's mutex held: MessagingThreadId locks it, and std::mutex is
// not recursive, so the call would deadlock. With no thread installed the default id matches no
// running thread, and the entry says "caller".
void Record(bool callback, std::string_view name, EventArgs args) {
    args["thread"] =
        PushMessaging::MessagingThreadId() == std::this_thread::get_id() ? "messaging" : "caller";
    if (callback) {
        local::RecordCallback(service::kPush, name, std::move(args));
    } else {
        local::RecordCall(service::kPush, name, std::move(args));
    }
}

// Copies in id order, which is the order of registration because ids only grow. The caller holds
// the lock.
template <class Handler>
std::vector<Handler> Copy(const std::map<PushMessaging::HandlerId, Handler>& handlers) {
    std::vector<Handler> copy;
    for (const auto& [id, handler] : handlers) {
        copy.push_back(handler);
    }
    return copy;
}

// On the messaging thread: every token handler registered at this moment gets the token.
void DeliverToken(std::string token) {
    State& state = Shared();
    std::vector<PushMessaging::TokenHandler> handlers;
    {
        // The lock covers the copy alone, so a handler can add or remove handlers without
        // deadlocking. A handler removed after the copy is made is still called this once.
        std::lock_guard lock(state.mutex);
        handlers = Copy(state.tokenHandlers);
    }
    Record(true, "TokenReceived", {{"token", token}});
    for (const auto& handler : handlers) {
        handler(token);
    }
}

// Works like DeliverToken. The message is recorded even if its last handler was removed between
// posting and delivery.
void DeliverMessage(PushMessage message) {
    State& state = Shared();
    std::vector<PushMessaging::MessageHandler> handlers;
    {
        std::lock_guard lock(state.mutex);
        handlers = Copy(state.messageHandlers);
    }
    Record(true, "MessageReceived", MessageArgs(message));
    for (const auto& handler : handlers) {
        handler(message);
    }
}

} // namespace

std::string_view ToString(DependencyStatus status) {
    for (const auto& [value, name] : kStatusNames) {
        if (value == status) {
            return name;
        }
    }
    return "UnavailableOther";
}

// The match is exact, including case; any other text gives nullopt.
std::optional<DependencyStatus> ParseDependencyStatus(std::string_view text) {
    for (const auto& [value, name] : kStatusNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

// Copies the scenario but only borrows the thread, which has to live until Uninstall. The id
// counter is deliberately absent from the reset: ids go on from the last installation, so an old
// id cannot remove a new handler.
void PushMessaging::Install(const PushScenario& scenario, WorkerThread& thread) {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    state.thread = &thread;
    state.scenario = scenario;
    state.nextEvent = 0;
    state.tokenDelivered = false;
    state.tokenHandlers.clear();
    state.messageHandlers.clear();
}

// The null thread is what stops further deliveries; the scenario and event position stay until the
// next Install overwrites them.
void PushMessaging::Uninstall() {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    state.thread = nullptr;
    state.tokenHandlers.clear();
    state.messageHandlers.clear();
}

std::thread::id PushMessaging::MessagingThreadId() {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.thread != nullptr ? state.thread->Id() : std::thread::id();
}

void PushMessaging::CheckAndFixDependenciesAsync(Continuation continuation) {
    Record(false, "CheckAndFixDependenciesAsync");
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    if (state.thread == nullptr) {
        return;
    }
    DependencyStatus status = state.scenario.dependencies;
    // The status is captured by value, so the job needs no lock. The continuation is called
    // without a check and must not be empty.
    state.thread->Post([status, continuation = std::move(continuation)] {
        Record(true, "DependencyCheck", {{"status", std::string(ToString(status))}});
        continuation(status);
    });
}

PushMessaging::HandlerId PushMessaging::AddTokenReceived(TokenHandler handler) {
    Record(false, "AddTokenReceived");
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    HandlerId id = state.nextId++;
    // Stored before the token is posted, and the lock is held until return, so the delivery's copy
    // of the handlers includes this one.
    state.tokenHandlers.emplace(id, std::move(handler));
    // The registration token comes once the app listens for it.
    if (!state.tokenDelivered && !state.scenario.token.empty() && state.thread != nullptr) {
        // The flag limits the registration token to one delivery per installation. A handler added
        // after that delivery gets only tokens from timed events.
        state.tokenDelivered = true;
        state.thread->Post([token = state.scenario.token] { DeliverToken(token); });
    }
    return id;
}

void PushMessaging::RemoveTokenReceived(HandlerId id) {
    Record(false, "RemoveTokenReceived");
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    // Erasing an unknown or already removed id does nothing.
    state.tokenHandlers.erase(id);
}

PushMessaging::HandlerId PushMessaging::AddMessageReceived(MessageHandler handler) {
    Record(false, "AddMessageReceived");
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    HandlerId id = state.nextId++;
    // Nothing is posted here; an event that was waiting for a message handler goes out at the next
    // DeliverDue.
    state.messageHandlers.emplace(id, std::move(handler));
    return id;
}

void PushMessaging::RemoveMessageReceived(HandlerId id) {
    Record(false, "RemoveMessageReceived");
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    state.messageHandlers.erase(id);
}

void PushMessaging::Subscribe(const std::string& topic) {
    Record(false, "Subscribe", {{"topic", topic}});
}

// Suppose a message is due at 1.0 and a token at 2.0, and only a token handler exists. At 3.0 the
// message finds no handler and the loop returns, so the token waits as well. Once a message
// handler is added, the next call posts both.
void PushMessaging::DeliverDue(double seconds) {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    // Events keep their order: one waiting for a handler holds back those after it.
    while (state.thread != nullptr && state.nextEvent < state.scenario.events.size()) {
        const PushEvent& event = state.scenario.events[state.nextEvent];
        // The small tolerance absorbs rounding in the clock: an event at 0.5 is already due at
        // 0.4999999995. Returning here relies on the events being listed by time, as a later entry
        // is not looked at.
        if (event.at > seconds + 1e-9) {
            return;
        }
        if (event.token) {
            if (state.tokenHandlers.empty()) {
                return;
            }
            state.thread->Post([token = *event.token] { DeliverToken(token); });
        } else {
            if (state.messageHandlers.empty()) {
                return;
            }
            // An event without a token is taken to carry a message, which is copied into the job.
            state.thread->Post([message = *event.message] { DeliverMessage(message); });
        }
        // Reached only after a post, so an event that had to wait is tried again on the next call.
        ++state.nextEvent;
    }
}

} // namespace sdk
