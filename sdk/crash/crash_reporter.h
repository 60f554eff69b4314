#pragma once
// The crash-reporting client, as a local stand-in: it records what it is given (the app id and
// debug mode, its exception handler switched on and off, the user and scene data attached to
// reports) in the "crash" event log (sdk/services/local_services.h) and reports nothing. Main
// thread.

#include <string>

namespace sdk {

class CrashReporter {
public:
    // Debug mode: the client's own diagnostics; off in released games.
    static void SetDebugMode(bool debugMode);
    static void Init(const std::string& appId);
    static void EnableExceptionHandler();
    static void DisableExceptionHandler();
    static bool IsInitialized() { return s_initialized; }
    static bool HandlerEnabled() { return s_handlerEnabled; }

    // Attached to every later report.
    static void SetUserId(const std::string& userId);
    static void SetScene(int sceneId);
    static void PutUserData(const std::string& key, const std::string& value);

private:
    static inline bool s_initialized = false;
    static inline bool s_handlerEnabled = false;
};

} // namespace sdk
