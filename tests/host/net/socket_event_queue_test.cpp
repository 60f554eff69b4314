#include <gtest/gtest.h>

#include "host/net/socket_event_queue.h"

namespace {

using Bytes = std::vector<uint8_t>;

host::SocketEvents OneRead(std::initializer_list<std::pair<int, Bytes>> frames) {
    host::SocketEvents events;
    for (const auto& [key, bytes] : frames) {
        events.Add(key, bytes);
    }
    return events;
}

// Reads' frames and buffers queued as they are come out in arrival order, each with its own
// bytes, a null buffer as null; the arenas trade places at each take and keep no old event.
TEST(SocketEventQueue, KeepsArrivalOrderAcrossReadsAndQueuedBuffers) {
    host::SocketEventQueue queue;
    auto queued = std::make_shared<host::ByteBuffer>(Bytes{9});
    for (int round = 0; round < 3; ++round) {
        queue.Add(OneRead({{0, {1, 2}}, {0, {3}}}));
        queue.Add(101, nullptr);
        queue.Add(7, queued);
        queue.Add(OneRead({{0, {}}, {0, {4, 5, 6}}}));
        std::vector<host::SocketMessage> taken = queue.TakeAll();
        ASSERT_EQ(taken.size(), 6U) << "round " << round;
        const std::pair<int, Bytes> expected[] = {{0, {1, 2}}, {0, {3}}, {0, {}}, {0, {4, 5, 6}}};
        EXPECT_EQ(taken[2].key, 101);
        EXPECT_EQ(taken[2].buffer, nullptr);
        EXPECT_EQ(taken[3].key, 7);
        EXPECT_EQ(taken[3].buffer, queued);
        const size_t framesAt[] = {0, 1, 4, 5};
        for (size_t i = 0; i < 4; ++i) {
            const host::SocketMessage& m = taken[framesAt[i]];
            EXPECT_EQ(m.key, expected[i].first);
            ASSERT_NE(m.buffer, nullptr);
            EXPECT_EQ(m.buffer->ToBytes(), expected[i].second) << "frame " << i;
        }
        EXPECT_TRUE(queue.Empty());
        EXPECT_TRUE(queue.TakeAll().empty());
    }
}

} // namespace
