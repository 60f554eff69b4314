#pragma once
// Push messages. The component on the scene object "FireBaseController" registers the device
// with push messaging (sdk/push/push_messaging.h), subscribes it to the game's topic and keeps
// the registration token under the stored setting "firebase_token", where scripts read it.
// The first one created in the process keeps its object across scene loads and starts the
// messaging; any later copy does nothing.
//
// Threads: the dependency check continues on the messaging thread, which also registers the
// handlers, subscribes and logs; tokens and messages arrive on it too. It touches no scene object
// and no setting: a token is only queued there, and the component stores the newest one on the
// main thread in its next Update.

#include <atomic>
#include <string>

#include "engine/core/component.h"
#include "sdk/push/push_types.h"

namespace host {

class FireBaseController : public engine::Behaviour {
    VANTROK_OBJECT(FireBaseController, engine::Behaviour)
    static constexpr const char* kTokenSetting = "firebase_token";

    // A FireBaseController has started in this process.
    static inline bool created = false;
    // The message handlers are registered (set on the messaging thread).
    static inline std::atomic<bool> inited = false;
    // The dependency check's result (written on the messaging thread); UnavailableOther until it
    // has run.
    static inline std::atomic<sdk::DependencyStatus> dependencyStatus =
        sdk::DependencyStatus::UnavailableOther;
    std::string topic = "Tarnwicket";

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    // Stores the newest token queued by the messaging thread. Main thread.
    static void StoreReceivedToken();
    // Forgets that one has started, as a new process would start; for tests, with the messaging
    // thread stopped.
    static void ResetForTests();

private:
    static void Init(std::string topic);
    static void InitializeMessaging(const std::string& topic);
    static void OnTokenReceived(const std::string& token, const std::string& topic);
    static void OnMessageReceived(const sdk::PushMessage& message);

    bool m_started = false; // this copy ran Init
};

} // namespace host
