#include <cstdint>
#include <random>
#include <unordered_map>

#include <gtest/gtest.h>

#include "script/identity_map.h"

namespace {

const void* Address(uintptr_t n) {
    return reinterpret_cast<const void*>(n);
}

// Random sets, replacements and erasures over few addresses, so that probe runs collide, wrap
// around the table's end and are shifted back by erasures; the map must agree with a reference.
TEST(IdentityMap, AgreesWithAReferenceMapThroughCollisionsGrowthAndErasure) {
    script::IdentityMap map;
    std::unordered_map<const void*, uint32_t> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 200'000; ++step) {
        const void* key = Address(16 * (1 + random() % 300));
        uint32_t slot = 1 + static_cast<uint32_t>(random() % 5);
        switch (random() % 3) {
        case 0:
            map.Set(key, slot);
            reference[key] = slot;
            break;
        case 1: { // erases only when the slot is still the key's
            map.EraseIf(key, slot);
            auto it = reference.find(key);
            if (it != reference.end() && it->second == slot) {
                reference.erase(it);
            }
            break;
        }
        default:
            break;
        }
        auto it = reference.find(key);
        ASSERT_EQ(map.Find(key), it == reference.end() ? 0U : it->second) << "step " << step;
        ASSERT_EQ(map.Size(), reference.size()) << "step " << step;
    }
    for (uintptr_t n = 1; n <= 300; ++n) {
        auto it = reference.find(Address(16 * n));
        EXPECT_EQ(map.Find(Address(16 * n)), it == reference.end() ? 0U : it->second);
    }
}

} // namespace
