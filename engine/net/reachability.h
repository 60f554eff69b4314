#pragma once
// The device's network reachability: none, mobile data or a local-area network. This machine has
// no radio to ask, so the value is a setting: the host's --network flag sets it at start, tests
// and the host may change it at any time, and HTTPS requests started while it is NotReachable
// fail as a device without network would. Safe to read and set from any thread.

#include <optional>
#include <string_view>

namespace engine {

enum class NetworkReachability {
    NotReachable,
    ViaMobileData,
    ViaLocalAreaNetwork,
};

class Reachability {
public:
    // ViaLocalAreaNetwork until set.
    static NetworkReachability Current();
    static void Set(NetworkReachability reachability);
    static bool IsReachable() { return Current() != NetworkReachability::NotReachable; }
};

// "none", "mobile" and "wifi", as the --network flag spells them.
std::string_view ToString(NetworkReachability reachability);
std::optional<NetworkReachability> ParseNetworkReachability(std::string_view text);

// Sets a reachability for the lifetime of the scope and restores the previous one; for tests.
class ScopedReachability {
public:
    explicit ScopedReachability(NetworkReachability reachability)
        : m_previous(Reachability::Current()) {
        Reachability::Set(reachability);
    }
    ~ScopedReachability() { Reachability::Set(m_previous); }
    ScopedReachability(const ScopedReachability&) = delete;
    ScopedReachability& operator=(const ScopedReachability&) = delete;

private:
    NetworkReachability m_previous;
};

} // namespace engine
