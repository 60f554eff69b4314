#pragma once
// Socket event keys that the scripts' dispatch receives besides 0 (a frame).

#include <cstdint>

namespace host {

struct Protocal {
    static constexpr int32_t Connect = 101;
    static constexpr int32_t Exception = 102;
    static constexpr int32_t Disconnect = 103;
};

} // namespace host
