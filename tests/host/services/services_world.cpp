/*
 * Sets up an engine, local services and a Lua state for one test, steps them frame by frame, and
 * reads back what was recorded. Host state shared by the whole process is reset once the members
 * exist and again before they are destroyed, so one test's state does not reach the next. Tests
 * step first, then read the event names or log lines.
 */
#include "tests/host/services/services_world.h"

#include <algorithm>

#include "host/services/application_focus_notify.h"
#include "host/services/fb_controller.h"
#include "host/services/fire_base_controller.h"
#include "host/services/services_bindings.h"
#include "script/bindings/engine_bindings.h"

namespace vantrok::test {
namespace {

engine::EngineDef Def() {
    engine::EngineDef def;
    def.fixedFrameTime = 0.02;
    return def;
}

// Called while lua is being initialised, so the bindings are complete before the script state
// receives them.
script::Bindings& Bound(script::Bindings& bindings) {
    script::BindEngine(bindings);
    host::BindServices(bindings);
    return bindings;
}

} // namespace

ServicesWorld::ServicesWorld(sdk::ServicesScenario scenario, std::string eventLogDir)
    : engine(Def()),
      services(engine, {.eventLogDir = std::move(eventLogDir), .scenario = std::move(scenario)}),
      lua(Bound(bindings)) {
    ResetHost();
}

ServicesWorld::~ServicesWorld() {
    ResetHost();
}

void ServicesWorld::ResetHost() {
    host::FBController::ResetForTests();
    host::FireBaseController::ResetForTests();
    host::ApplicationFocusNotify::inited = false;
    host::ApplicationFocusNotify::dispatch_.Dispose();
}

void ServicesWorld::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        engine.Step();
    }
}

// done() is asked before each step and once more at the end, so a condition that already holds
// costs no frame and the last step still counts. It must bear being called again after it turned
// true.
bool ServicesWorld::StepUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames && !done(); ++i) {
        engine.Step();
    }
    return done();
}

std::vector<std::string> ServicesWorld::EventNames(std::string_view service) const {
    std::vector<std::string> names;
    for (const sdk::EventArgs& entry : services.Events().Entries(service)) {
        for (const char* kind : {"call", "callback"}) {
            if (entry.contains(kind)) {
                names.push_back(std::string(kind) + ":" + entry[kind].get<std::string>());
            }
        }
    }
    return names;
}

std::vector<std::string> ServicesWorld::LinesFrom(std::string_view from) const {
    std::vector<std::string> lines = log->Lines();
    // A line that was never logged gives an empty result.
    auto first = from.empty() ? lines.begin() : std::find(lines.begin(), lines.end(), from);
    return std::vector<std::string>(first, lines.end());
}

} // namespace vantrok::test
