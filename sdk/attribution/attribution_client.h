#pragma once
// The attribution client, as a local stand-in: it logs what it is given.

#include <string>

namespace sdk {

class AttributionClient {
public:
    static void SetDevKey(const std::string& devKey);
    static void SetAppId(const std::string& appId);
    // callbackObject: the scene object that receives the client's callbacks.
    static void Init(const std::string& devKey, const std::string& callbackObject);
    static bool IsInitialized() { return s_initialized; }

private:
    static inline bool s_initialized = false;
};

} // namespace sdk
