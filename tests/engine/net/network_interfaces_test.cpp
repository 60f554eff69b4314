// The network interfaces and their hardware addresses.

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/net/network_interfaces.h"

namespace {

TEST(NetworkInterfaces, TheFirstPhysicalAddressSkipsLoopbackInterfaces) {
    using engine::NetworkInterface;
    // Loopback is told by the flag, not by the name or the zero address.
    const NetworkInterface loopback{"lo", true, {0, 0, 0, 0, 0, 0}};
    const NetworkInterface wired{"eth0", false, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}};
    // Not a loopback, but without a hardware address.
    const NetworkInterface tunnel{"tun0", false, {}};
    // The address is written as upper-case hex without separators. The first interface that is no
    // loopback decides: in the last case that is the tunnel, so the answer is empty although
    // `wired` follows it.
    const std::pair<std::vector<NetworkInterface>, const char*> cases[] = {
        {{}, ""},
        {{loopback}, ""},
        {{loopback, wired}, "0A1B2C3D4E5F"},
        {{wired, loopback}, "0A1B2C3D4E5F"},
        {{loopback, tunnel, wired}, ""},
    };
    for (const auto& [interfaces, address] : cases) {
        EXPECT_EQ(engine::FirstPhysicalAddress(interfaces), address) << interfaces.size();
    }
    // This machine's list has a loopback interface with the loopback flag.
    std::vector<NetworkInterface> listed = engine::ListNetworkInterfaces();
    // Needs only the loopback, since the other interfaces differ from machine to machine.
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [](const NetworkInterface& i) { return i.loopback; }));
}

} // namespace
