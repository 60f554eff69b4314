/*
 * Builds an activity object whose methods each return one fixed device fact, and publishes it
 * through a static field of a registered class.
 */
#include "sdk/android/device_activity.h"

#include <memory>
#include <string>
#include <utility>

namespace sdk {

AndroidRef DeviceActivity::Install(const DeviceFacts& facts) {
    auto activity = std::make_shared<AndroidObject>(std::string(kClassName));
    const std::pair<const char*, std::string> answers[] = {
        {"getCountryZipCode", facts.countryZipCode},
        {"getLocalMacAddressFromIp", facts.localMacAddress},
        {"getImei", facts.imei},
        {"getImsi", facts.imsi},
        {"getOsVersion", facts.osVersion},
        {"getModel", facts.model},
        {"getScreen", facts.screen},
    };
    // The methods are stored inside the activity, so capturing a shared_ptr to it would form a
    // cycle and it would never be freed.
    std::weak_ptr<AndroidObject> weak = activity;
    for (const auto& [method, answer] : answers) {
        activity->DefineMethod(
            method, [weak, name = std::string(method), answer = answer](const AndroidArgs& args) {
                if (auto self = weak.lock()) {
                    self->ExpectArgs(name, args, 0);
                }
                // The answer was copied at installation, so later changes to the caller's facts do
                // not show.
                return AndroidValue(answer);
            });
    }
    auto activityClass = std::make_shared<AndroidObject>(std::string(kClassName));
    activityClass->SetField(std::string(kCurrentActivityField), AndroidValue(AndroidRef(activity)));
    // The registered class holds the activity through its field and keeps it alive until
    // Uninstall.
    AndroidClasses::Register(activityClass);
    return activity;
}

void DeviceActivity::Uninstall() {
    AndroidClasses::Unregister(kClassName);
}

} // namespace sdk
