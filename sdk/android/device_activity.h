#pragma once
// The Android layer's second activity class, for device facts, as a local stand-in. The class
// "com.Cstolua.uniweb.UniWebActivity" holds the running activity in its static field
// "mCurrentActivty"; that object answers, without arguments and with a String each:
//
//   getCountryZipCode, getLocalMacAddressFromIp, getImei, getImsi, getOsVersion, getModel,
//   getScreen
//
// from the facts it was installed with (sdk/android/device_facts.h).

#include <string_view>

#include "sdk/android/android_object.h"
#include "sdk/android/device_facts.h"

namespace sdk {

class DeviceActivity {
public:
    static constexpr std::string_view kClassName = "com.Cstolua.uniweb.UniWebActivity";
    static constexpr std::string_view kCurrentActivityField = "mCurrentActivty";

    // Registers the class with an activity answering from `facts`; returns the activity.
    static AndroidRef Install(const DeviceFacts& facts);
    static void Uninstall();
};

} // namespace sdk
