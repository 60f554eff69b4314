#pragma once
// The machine's network interfaces with their hardware (link-layer) addresses, in the order the
// system lists them.

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct NetworkInterface {
    std::string name;
    bool loopback = false;
    std::vector<uint8_t> hardwareAddress; // empty for interfaces without one (tunnels)
};

std::vector<NetworkInterface> ListNetworkInterfaces();

// The hardware address as the platform prints it: two upper-case hexadecimal digits per byte,
// no separators ("0A1B2C3D4E5F").
std::string FormatHardwareAddress(const std::vector<uint8_t>& address);

// The printed address of the first interface that is not a loopback one; "" when there is none.
// A loopback interface has no address of its own hardware (it reads all zeros), so it never
// stands for the device.
std::string FirstPhysicalAddress(const std::vector<NetworkInterface>& interfaces);

} // namespace engine
