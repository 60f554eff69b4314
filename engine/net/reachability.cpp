/*
 * Keeps one process-wide reachability value and converts reachabilities to and from their text
 * names.
 */
#include "engine/net/reachability.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<NetworkReachability> g_reachability{NetworkReachability::ViaLocalAreaNetwork};

} // namespace

NetworkReachability Reachability::Current() {
    // Relaxed order is enough: the value stands alone and no other data is published through it.
    return g_reachability.load(std::memory_order_relaxed);
}

void Reachability::Set(NetworkReachability reachability) {
    g_reachability.store(reachability, std::memory_order_relaxed);
}

std::string_view ToString(NetworkReachability reachability) {
    switch (reachability) {
    case NetworkReachability::NotReachable:
        return "none";
    case NetworkReachability::ViaMobileData:
        return "mobile";
    case NetworkReachability::ViaLocalAreaNetwork:
        return "wifi";
    }
    return "none";
}

std::optional<NetworkReachability> ParseNetworkReachability(std::string_view text) {
    // Comparing with ToString keeps the spellings in one place. The match is exact, so "WiFi"
    // gives nullopt. A new enumerator must join this list to be parsed.
    for (auto value : {NetworkReachability::NotReachable, NetworkReachability::ViaMobileData,
                       NetworkReachability::ViaLocalAreaNetwork}) {
        if (text == ToString(value)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace engine
