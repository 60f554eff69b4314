#pragma once
// The push-messaging client, as a local stand-in. Its dependency check, its continuation and its
// events run on the messaging thread of the installed services (sdk/services/local_services.h),
// never on the main thread, as the device's client delivers them. What it finds and delivers
// comes from the scenario's "push" part: the dependency status, the registration token (handed
// to the token handlers once one is registered) and timed events of tokens and messages.
// Every member is safe to call from any thread; handlers run without the client's lock held, so
// they may add or remove handlers. Its event log entries say where each ran: "thread" is
// "messaging" on the messaging thread, "caller" elsewhere.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "sdk/push/push_types.h"

namespace sdk {

class WorkerThread;
struct PushScenario;

class PushMessaging {
public:
    using Continuation = std::function<void(DependencyStatus)>;
    using TokenHandler = std::function<void(const std::string& token)>;
    using MessageHandler = std::function<void(const PushMessage& message)>;
    using HandlerId = uint64_t;

    // Checks (and on a device would repair) what the client needs; `continuation` gets the
    // status on the messaging thread. Without installed services it never runs.
    static void CheckAndFixDependenciesAsync(Continuation continuation);

    static HandlerId AddTokenReceived(TokenHandler handler);
    static void RemoveTokenReceived(HandlerId id);
    static HandlerId AddMessageReceived(MessageHandler handler);
    static void RemoveMessageReceived(HandlerId id);

    static void Subscribe(const std::string& topic);

    // The thread the client delivers on; a default id without installed services.
    static std::thread::id MessagingThreadId();

private:
    friend class LocalServices;
    static void Install(const PushScenario& scenario, WorkerThread& thread);
    static void Uninstall();
    // Hands the scenario's events due by `seconds` to the messaging thread, each once a handler of
    // its kind is registered. Main thread, once per frame.
    static void DeliverDue(double seconds);
};

} // namespace sdk
