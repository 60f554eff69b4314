#pragma once
// The attribution client, as a local stand-in: it records what it is given (the dev key as a
// setting, the app id, the initialization, every event with its values) in the "attribution"
// event log (sdk/services/local_services.h) and sends nothing. Main thread.

#include <string>
#include <utility>
#include <vector>

namespace sdk {

// An event's values by name, in the order added.
using AttributionValues = std::vector<std::pair<std::string, std::string>>;

class AttributionClient {
public:
    static void SetDevKey(const std::string& devKey);
    static void SetAppId(const std::string& appId);
    // callbackObject: the scene object that receives the client's callbacks.
    static void Init(const std::string& devKey, const std::string& callbackObject);
    static bool IsInitialized() { return s_initialized; }
    static const std::string& DevKey() { return s_devKey; }

    static void TrackRichEvent(const std::string& eventName, const AttributionValues& values);

private:
    static inline bool s_initialized = false;
    static inline std::string s_devKey;
};

} // namespace sdk
