#pragma once
// The crash-reporting client, as a local stand-in: it logs what it is given.

#include <string>

namespace sdk {

class CrashReporter {
public:
    static void Init(const std::string& appId, bool debugMode);
    static void EnableExceptionHandler();
    static bool IsInitialized() { return s_initialized; }

private:
    static inline bool s_initialized = false;
};

} // namespace sdk
