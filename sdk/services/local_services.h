#pragma once
// The outside services' local stand-ins for one running engine: the Facebook client, the
// attribution client, push messaging, crash reporting and Play Games (each in its own sdk/
// folder). None of them reaches a network. Each records every call it receives and every callback
// it delivers in an event log (sdk/services/event_log.h); what they answer (a login refused, a
// sign-in that fails, a push message arriving) comes from a scenario (sdk/services/scenario.h).
//
// Results that a device would deliver later arrive on a later frame: the installed services run
// them on the main thread at the start of the frame they are due. Push messaging delivers on a
// messaging thread of its own. Uninstalled again when destroyed: pending results are dropped and
// the messaging thread is joined. One installation at a time; the engine must outlive it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "sdk/services/event_log.h"
#include "sdk/services/scenario.h"
#include "sdk/services/worker_thread.h"

namespace sdk {

// The services' names in the event log; each logs to "<name>.jsonl".
namespace service {
inline constexpr std::string_view kFacebook = "facebook";
inline constexpr std::string_view kAttribution = "attribution";
inline constexpr std::string_view kPush = "push";
inline constexpr std::string_view kCrash = "crash";
inline constexpr std::string_view kPlayGames = "playgames";
} // namespace service

struct LocalServicesDef {
    // Where the event logs go; empty keeps them in memory.
    std::string eventLogDir;
    ServicesScenario scenario;
};

class LocalServices {
public:
    LocalServices(engine::Engine& engine, LocalServicesDef def = {});
    ~LocalServices();
    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    // The installation; nullptr when none. Main thread.
    static LocalServices* Current();

    const ServicesScenario& Scenario() const { return m_scenario; }
    EventLog& Events() { return *m_events; }
    const EventLog& Events() const { return *m_events; }
    WorkerThread& MessagingThread() { return m_messaging; }
    // Seconds of unscaled game time since the installation.
    double SecondsSinceInstalled() const;

    // Runs `callback` on the main thread at the start of the frame `frames` (1 or more) after
    // this one. A callback's exception is logged as the service's.
    void Post(std::string_view service, int frames, std::function<void()> callback);

private:
    void RunDue();

    struct Pending {
        int64_t frame;
        std::string service;
        std::function<void()> callback;
    };

    engine::Engine& m_engine;
    ServicesScenario m_scenario;
    std::shared_ptr<EventLog> m_events;
    double m_installedAt = 0;
    std::vector<Pending> m_pending;
    engine::Engine::SystemId m_system = 0;
    WorkerThread m_messaging{"push messaging"};
};

// What the clients use to reach the installation.
namespace local {
// Records in the installed services' event log; nothing when none is installed. Any thread.
void RecordCall(std::string_view service, std::string_view call,
                EventArgs args = EventArgs::object());
void RecordCallback(std::string_view service, std::string_view callback,
                    EventArgs args = EventArgs::object());
// LocalServices::Post on the installation; without one the callback is dropped with a warning.
void Post(std::string_view service, int frames, std::function<void()> callback);
// The installation's scenario, or the default one.
const ServicesScenario& Scenario();
// A float as the shortest decimal that reads back as it, for the logs ("4.99", not
// "4.989999771118164").
double ShortestValue(float value);
} // namespace local

} // namespace sdk
