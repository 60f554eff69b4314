#pragma once
// The push-messaging client's values: the result of its dependency check and a received message.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdk {

// What the client's dependency check found: available, or why not.
enum class DependencyStatus {
    Available,
    UnavailableDisabled,       // the platform's messaging service is switched off
    UnavailableInvalid,        // the installed messaging service is not valid
    UnavailableMissing,        // no messaging service is installed
    UnavailablePermission,     // the app may not use it
    UnavailableUpdateRequired, // it must be updated first
    UnavailableUpdating,       // it is being updated
    UnavailableOther,          // any other reason; the status before a check has run
};

std::string_view ToString(DependencyStatus status);
std::optional<DependencyStatus> ParseDependencyStatus(std::string_view text);

struct PushNotification {
    std::string title;
    std::string body;
};

struct PushMessage {
    std::string from; // the sender: a topic ("/topics/...") or a project; may be empty
    std::string link; // may be empty
    std::optional<PushNotification> notification;
    std::vector<std::pair<std::string, std::string>> data; // in the order sent
};

} // namespace sdk
