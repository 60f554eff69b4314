/*
 * Connects the clients to one engine: the constructor publishes the installation and its event log
 * and resets the clients, and the destructor undoes this. Posted results wait in a list until
 * RunDue, an Input-phase system, runs them on their frame and then lets push messaging hand over
 * its due events. The functions in local find the installation through globals, and without one
 * they drop the work or use defaults.
 */
#include "sdk/services/local_services.h"

#include <charconv>
#include <cstdlib>

#include "engine/log.h"
#include "sdk/facebook/facebook_client.h"
#include "sdk/playgames/play_games_client.h"
#include "sdk/push/push_messaging.h"

namespace sdk {
namespace {

// Has no lock, so it is for the main thread only; the event log has its own guarded pointer below.
LocalServices* g_current = nullptr;

// The event log is reached from the messaging thread too, so it is shared under a lock.
std::mutex g_eventsMutex;
std::shared_ptr<EventLog> g_events;

// Returns a shared owner, so a thread in the middle of recording keeps the log alive even if the
// installation goes away.
std::shared_ptr<EventLog> CurrentEvents() {
    std::lock_guard lock(g_eventsMutex);
    return g_events;
}

} // namespace

LocalServices::LocalServices(engine::Engine& engine, LocalServicesDef def)
    : m_engine(engine), m_scenario(std::move(def.scenario)),
      m_events(std::make_shared<EventLog>(std::move(def.eventLogDir))),
      m_installedAt(engine.clock().unscaledTime) {
    if (g_current != nullptr) {
        engine::Log::Error("Local services are installed twice; the second installation wins.");
    }
    g_current = this;
    {
        std::lock_guard lock(g_eventsMutex);
        g_events = m_events;
    }
    FacebookClient::Reset();
    PlayGamesClient::Reset();
    PushMessaging::Install(m_scenario.push, m_messaging);
    m_system = engine.AddSystem(engine::FramePhase::Input, [this] { RunDue(); });
}

LocalServices::~LocalServices() {
    // Removed first, so that no later frame can call RunDue on an object being destroyed.
    m_engine.RemoveSystem(m_system);
    // The messaging thread may still be delivering to handlers: it ends before anything else.
    m_messaging.Stop();
    // Comes after the stop because jobs still finishing ask for the messaging thread's id when
    // they record.
    PushMessaging::Uninstall();
    FacebookClient::Reset();
    PlayGamesClient::Reset();
    {
        std::lock_guard lock(g_eventsMutex);
        // A newer installation may have put its own log here, and that one must stay.
        if (g_events == m_events) {
            g_events.reset();
        }
    }
    if (g_current == this) {
        g_current = nullptr;
    }
}

LocalServices* LocalServices::Current() {
    return g_current;
}

double LocalServices::SecondsSinceInstalled() const {
    return m_engine.clock().unscaledTime - m_installedAt;
}

void LocalServices::Post(std::string_view service, int frames, std::function<void()> callback) {
    // At frame 10, a count of 3 is due at frame 13, and 0 or less is raised to 1, giving frame 11.
    // A result therefore never arrives within the call that asked for it.
    m_pending.push_back({m_engine.clock().frameCount + std::max(frames, 1), std::string(service),
                         std::move(callback)});
}

void LocalServices::RunDue() {
    const int64_t frame = m_engine.clock().frameCount;
    // Callbacks may post more; those wait for their own frame.
    std::vector<Pending> due;
    // Due entries are moved out before any of them runs, since a callback that posts would
    // otherwise change the list during the walk. They keep the order in which they were posted.
    std::erase_if(m_pending, [&](Pending& pending) {
        if (pending.frame > frame) {
            return false;
        }
        due.push_back(std::move(pending));
        return true;
    });
    for (Pending& pending : due) {
        // Caught one by one, so a callback that throws does not cost the others their turn.
        try {
            pending.callback();
        } catch (const std::exception& error) {
            engine::Log::Error("Failed to deliver a {} callback: {}", pending.service,
                               error.what());
        }
    }
    // Runs after the callbacks, so a push handler registered by one of them can receive an event
    // already due in this same frame.
    PushMessaging::DeliverDue(SecondsSinceInstalled());
}

namespace local {

void RecordCall(std::string_view service, std::string_view call, EventArgs args) {
    if (std::shared_ptr<EventLog> events = CurrentEvents()) {
        events->Call(service, call, std::move(args));
    }
}

void RecordCallback(std::string_view service, std::string_view callback, EventArgs args) {
    if (std::shared_ptr<EventLog> events = CurrentEvents()) {
        events->Callback(service, callback, std::move(args));
    }
}

void Post(std::string_view service, int frames, std::function<void()> callback) {
    if (LocalServices* services = LocalServices::Current()) {
        services->Post(service, frames, std::move(callback));
        return;
    }
    engine::Log::Warning("The {} stand-in has no local services installed: its result never comes.",
                         service);
}

const ServicesScenario& Scenario() {
    // Static, so the returned reference stays valid without an installation; otherwise it lasts
    // only as long as the installation.
    static const ServicesScenario kDefault;
    LocalServices* services = LocalServices::Current();
    return services != nullptr ? services->Scenario() : kDefault;
}

double ShortestValue(float value) {
    char text[64];
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // float. It adds no terminator, which strtod needs, hence the write at the end position.
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) {
        return value;
    }
    *end = '\0';
    return std::strtod(text, nullptr);
}

} // namespace local

} // namespace sdk
