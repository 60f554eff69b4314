/*
 * Builds the interface list from the system's getifaddrs and prints hardware addresses as text.
 */
#include "engine/net/network_interfaces.h"

#include <fmt/format.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace engine {

std::vector<NetworkInterface> ListNetworkInterfaces() {
    std::vector<NetworkInterface> interfaces;
    ifaddrs* list = nullptr;
    // A failed call leaves nothing to free, and the caller gets an empty list.
    if (getifaddrs(&list) != 0) {
        return interfaces;
    }
    // Every interface has one link-layer entry, listed before its protocol addresses.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // ifa_addr may be null, so it is tested before its family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        NetworkInterface& added = interfaces.emplace_back();
        added.name = entry->ifa_name;
        added.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // The reported length is capped at the size of the fixed sll_addr array, so the copy stays
        // inside it. A length of 0 gives an empty address.
        size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        added.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
    }
    // Names and addresses were copied above, so the result doesn't point into the freed list.
    freeifaddrs(list);
    return interfaces;
}

std::string FormatHardwareAddress(const std::vector<uint8_t>& address) {
    std::string text;
    text.reserve(address.size() * 2);
    for (uint8_t byte : address) {
        text += fmt::format("{:02X}", byte);
    }
    return text;
}

std::string FirstPhysicalAddress(const std::vector<NetworkInterface>& interfaces) {
    for (const NetworkInterface& candidate : interfaces) {
        if (!candidate.loopback) {
            return FormatHardwareAddress(candidate.hardwareAddress);
        }
    }
    return "";
}

} // namespace engine
