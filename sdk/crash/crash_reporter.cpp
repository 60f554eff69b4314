#include "sdk/crash/crash_reporter.h"

#include "engine/log.h"

namespace sdk {

void CrashReporter::Init(const std::string& appId, bool debugMode) {
    s_initialized = true;
    engine::Log::Info("crash reporting: init app id {}, debug mode {}", appId, debugMode);
}

void CrashReporter::EnableExceptionHandler() {
    engine::Log::Info("crash reporting: exception handler on");
}

} // namespace sdk
