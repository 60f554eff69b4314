#pragma once
// Crash reporting, switched on once per process at start-up (sdk/crash/crash_reporter.h).

#include <string>

namespace host {

class BuglyController {
public:
    // The game's app id with the crash-reporting service: 10 hexadecimal digits.
    static inline std::string appId = "6b2f41c9d0";

    // Debug mode off, the app id, the exception handler on; in that order.
    static void init();
    // The exception handler off.
    static void release();
};

} // namespace host
