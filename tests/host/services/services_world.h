#pragma once
// A world for the outside services' tests: an engine with a fixed frame time, the local services
// with a scenario, a memory log, and a script state with the host's script-facing classes.
// The host's process-wide service state is reset before and after.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/log.h"
#include "script/binding.h"
#include "script/lua_state.h"
#include "sdk/services/local_services.h"

namespace vantrok::test {

class ServicesWorld {
public:
    explicit ServicesWorld(sdk::ServicesScenario scenario = {}, std::string eventLogDir = {});
    ~ServicesWorld();
    ServicesWorld(const ServicesWorld&) = delete;
    ServicesWorld& operator=(const ServicesWorld&) = delete;

    void Frames(int count);
    // Steps frames until done() holds, at most maxFrames; true when it came to hold.
    bool StepUntil(const std::function<bool()>& done, int maxFrames = 50);
    // "call:Init", "callback:InitComplete", ... of one service's event log, in order.
    std::vector<std::string> EventNames(std::string_view service) const;
    // The log lines from the first one equal to `from` on (all of them for an empty from).
    std::vector<std::string> LinesFrom(std::string_view from = {}) const;

    engine::Engine engine;
    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink logSink{log};
    sdk::LocalServices services;
    script::Bindings bindings;
    script::LuaState lua;

private:
    static void ResetHost();
};

} // namespace vantrok::test
