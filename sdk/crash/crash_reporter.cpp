/*
 * Logs each call as it comes and keeps just two flags, for initialization and for the exception
 * handler. No call checks either flag, so user data put before Init is recorded like any other.
 */
#include "sdk/crash/crash_reporter.h"

#include "sdk/services/local_services.h"

namespace sdk {

void CrashReporter::SetDebugMode(bool debugMode) {
    local::RecordCall(service::kCrash, "SetDebugMode", {{"debugMode", debugMode}});
}

void CrashReporter::Init(const std::string& appId) {
    s_initialized = true;
    local::RecordCall(service::kCrash, "Init", {{"appId", appId}});
}

// Sets the flag without hooking signals or exceptions; Init leaves this flag alone.
void CrashReporter::EnableExceptionHandler() {
    s_handlerEnabled = true;
    local::RecordCall(service::kCrash, "EnableExceptionHandler");
}

void CrashReporter::DisableExceptionHandler() {
    s_handlerEnabled = false;
    local::RecordCall(service::kCrash, "DisableExceptionHandler");
}

void CrashReporter::SetUserId(const std::string& userId) {
    local::RecordCall(service::kCrash, "SetUserId", {{"userId", userId}});
}

void CrashReporter::SetScene(int sceneId) {
    local::RecordCall(service::kCrash, "SetScene", {{"sceneId", sceneId}});
}

void CrashReporter::PutUserData(const std::string& key, const std::string& value) {
    local::RecordCall(service::kCrash, "PutUserData", {{"key", key}, {"value", value}});
}

} // namespace sdk
