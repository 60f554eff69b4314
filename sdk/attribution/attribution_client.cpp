#include "sdk/attribution/attribution_client.h"

#include "engine/log.h"

namespace sdk {

void AttributionClient::SetDevKey(const std::string& devKey) {
    // The key is not logged.
    engine::Log::Info("attribution: dev key set ({} characters)", devKey.size());
}

void AttributionClient::SetAppId(const std::string& appId) {
    engine::Log::Info("attribution: app id {}", appId);
}

void AttributionClient::Init(const std::string& devKey, const std::string& callbackObject) {
    s_initialized = true;
    engine::Log::Info("attribution: init ({}-character dev key), callbacks to \"{}\"",
                      devKey.size(), callbackObject);
}

} // namespace sdk
