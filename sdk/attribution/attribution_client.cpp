/*
 * Passes each call on to the attribution log as it comes; only the dev key and the initialized
 * flag are also kept, in static members.
 */
#include "sdk/attribution/attribution_client.h"

#include "sdk/services/local_services.h"

namespace sdk {

void AttributionClient::SetDevKey(const std::string& devKey) {
    s_devKey = devKey;
    local::RecordCall(service::kAttribution, "SetDevKey", {{"devKey", devKey}});
}

void AttributionClient::SetAppId(const std::string& appId) {
    local::RecordCall(service::kAttribution, "SetAppId", {{"appId", appId}});
}

// The key given here is only logged: DevKey() goes on returning what SetDevKey stored.
void AttributionClient::Init(const std::string& devKey, const std::string& callbackObject) {
    s_initialized = true;
    local::RecordCall(service::kAttribution, "Init",
                      {{"devKey", devKey}, {"callbackObject", callbackObject}});
}

void AttributionClient::TrackRichEvent(const std::string& eventName,
                                       const AttributionValues& values) {
    EventArgs map = EventArgs::object();
    // A name that occurs twice keeps its later value in the log.
    for (const auto& [key, value] : values) {
        map[key] = value;
    }
    local::RecordCall(service::kAttribution, "TrackRichEvent",
                      {{"eventName", eventName}, {"eventValues", std::move(map)}});
}

} // namespace sdk
