#pragma once
// The device facts that the Android layer's device activity reports (sdk/android/
// device_activity.h). Defaults stand for a phone without a SIM card.

#include <string>

namespace sdk {

struct DeviceFacts {
    std::string countryZipCode = "1";
    std::string localMacAddress = "02:00:00:00:00:00";
    std::string imei;
    std::string imsi;
    std::string osVersion = "13";
    std::string model = "Vantrok Phone";
    std::string screen = "1080*1920";
};

} // namespace sdk
