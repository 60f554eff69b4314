/*
 * Carries push messaging from the dependency check to a stored registration token, across two
 * threads. The first component's Awake starts the check; its continuation registers the two
 * handlers and subscribes to the topic. A received token waits in the mutex-guarded Handover until
 * Update writes it to the settings on the main thread. OnDestroy and the registration take the
 * same lock, so whichever comes second sees what the first did: handlers to remove, or stopped set
 * and nothing to register.
 */
#include "host/services/fire_base_controller.h"

#include <mutex>
#include <optional>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/player_prefs.h"
#include "engine/log.h"
#include "sdk/push/push_messaging.h"

namespace host {
namespace {

// What the messaging thread hands over, under one lock.
struct Handover {
    std::mutex mutex;
    std::optional<std::string> token; // the newest one not yet stored
    sdk::PushMessaging::HandlerId tokenHandler = 0;
    sdk::PushMessaging::HandlerId messageHandler = 0;
    bool stopped = false; // the component went before the handlers were registered
};

// A function-local static is built on first use, and C++ makes that safe when both threads get
// here at once.
Handover& Shared() {
    static Handover handover;
    return handover;
}

} // namespace

VANTROK_REGISTER_TYPE(FireBaseController) {
    type.Field("topic", &FireBaseController::topic);
}

void FireBaseController::Awake() {
    engine::Log::Info("FireBaseController created");
    if (!created) {
        if (engine::Engine* engine = engine::Engine::Current()) {
            engine->Scenes().DontDestroyOnLoad(gameObject());
        }
        // Marks this copy as the one whose OnDestroy removes the handlers; a later copy leaves it
        // false, so destroying that copy does not end the messaging.
        m_started = true;
        Init(topic);
    }
    created = true;
}

void FireBaseController::Update() {
    StoreReceivedToken();
}

void FireBaseController::OnDestroy() {
    if (!m_started) {
        return;
    }
    Handover& handover = Shared();
    std::lock_guard lock(handover.mutex);
    handover.stopped = true;
    // Zero means not registered. Both ids are set under one lock, so testing one covers both.
    if (handover.tokenHandler != 0) {
        sdk::PushMessaging::RemoveTokenReceived(handover.tokenHandler);
        sdk::PushMessaging::RemoveMessageReceived(handover.messageHandler);
        handover.tokenHandler = 0;
        handover.messageHandler = 0;
    }
}

void FireBaseController::Init(std::string topic) {
    engine::Log::Info("firebasecontroller init!");
    // The callback owns its copy of the topic and captures no component, so it can still run after
    // the object is destroyed.
    sdk::PushMessaging::CheckAndFixDependenciesAsync(
        [topic = std::move(topic)](sdk::DependencyStatus status) {
            dependencyStatus = status;
            if (status == sdk::DependencyStatus::Available) {
                InitializeMessaging(topic);
            } else {
                engine::Log::Warning("Could not resolve all Firebase dependencies: {}",
                                     sdk::ToString(status));
            }
        });
}

void FireBaseController::InitializeMessaging(const std::string& topic) {
    {
        Handover& handover = Shared();
        std::lock_guard lock(handover.mutex);
        if (handover.stopped) {
            return;
        }
        inited = true;
        // Registered with the lock held, so OnDestroy cannot slip in between the stopped test and
        // the storing of the ids it needs.
        handover.tokenHandler = sdk::PushMessaging::AddTokenReceived(
            [topic](const std::string& token) { OnTokenReceived(token, topic); });
        handover.messageHandler = sdk::PushMessaging::AddMessageReceived(
            [](const sdk::PushMessage& message) { OnMessageReceived(message); });
    }
    sdk::PushMessaging::Subscribe(topic);
    engine::Log::Info("Firebase Messaging Initialized");
}

void FireBaseController::OnTokenReceived(const std::string& token, const std::string& topic) {
    engine::Log::Info("Received Registration Token: {}", token);
    {
        Handover& handover = Shared();
        std::lock_guard lock(handover.mutex);
        // Replaces a token still waiting: if A and then B arrive between two Updates, only B is
        // stored.
        handover.token = token;
    }
    sdk::PushMessaging::Subscribe(topic);
}

void FireBaseController::OnMessageReceived(const sdk::PushMessage& message) {
    engine::Log::Info("Received a new message");
    if (message.notification) {
        engine::Log::Info("title: {}", message.notification->title);
        engine::Log::Info("body: {}", message.notification->body);
    }
    if (!message.from.empty()) {
        engine::Log::Info("from: {}", message.from);
    }
    if (!message.link.empty()) {
        engine::Log::Info("link: {}", message.link);
    }
    if (!message.data.empty()) {
        engine::Log::Info("data:");
        for (const auto& [key, value] : message.data) {
            engine::Log::Info("  {}: {}", key, value);
        }
    }
}

void FireBaseController::StoreReceivedToken() {
    std::optional<std::string> token;
    {
        Handover& handover = Shared();
        std::lock_guard lock(handover.mutex);
        // Emptying the slot under the lock stores each queued token once, and the settings are
        // written after the lock is released, so the messaging thread does not wait for that.
        token = std::exchange(handover.token, std::nullopt);
    }
    if (token) {
        engine::PlayerPrefs::SetString(kTokenSetting, *token);
    }
}

void FireBaseController::ResetForTests() {
    created = false;
    inited = false;
    dependencyStatus = sdk::DependencyStatus::UnavailableOther;
    Handover& handover = Shared();
    std::lock_guard lock(handover.mutex);
    handover.token.reset();
    handover.tokenHandler = 0;
    handover.messageHandler = 0;
    // While this is true InitializeMessaging returns before registering, so a fresh start needs it
    // false.
    handover.stopped = false;
}

} // namespace host
