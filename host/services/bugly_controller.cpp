/*
 * Switches crash reporting on and off; the handler is enabled last, once the reporter has its
 * settings.
 */
#include "host/services/bugly_controller.h"

#include "sdk/crash/crash_reporter.h"

namespace host {

void BuglyController::init() {
    sdk::CrashReporter::SetDebugMode(false);
    sdk::CrashReporter::Init(appId);
    sdk::CrashReporter::EnableExceptionHandler();
}

void BuglyController::release() {
    sdk::CrashReporter::DisableExceptionHandler();
}

} // namespace host
