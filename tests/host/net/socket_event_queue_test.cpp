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
// bytes, a null buffer as null; a take leaves no old event behind.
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

// Frames of every size land in chunks as they come, across chunk ends, the largest in a chunk of
// its own; every byte comes out as it went in, and a drained queue keeps no more than its spare
// chunks.
TEST(SocketEventQueue, FramesOfEverySizeComeOutExactAndTheChunksGoBack) {
    host::SocketEventQueue queue;
    const size_t sizes[] = {0, 1, 7, 8, 9, 100, 4096, 65541, 3, 65541, 65541, 12};
    std::vector<Bytes> sent;
    for (int round = 0; round < 40; ++round) {
        host::SocketEvents read;
        for (size_t size : sizes) {
            Bytes frame(size);
            for (size_t i = 0; i < size; ++i) {
                frame[i] = static_cast<uint8_t>(i * 31 + sent.size());
            }
            read.Add(0, frame);
            sent.push_back(std::move(frame));
        }
        queue.Add(read);
    }
    EXPECT_GT(queue.HeldBytes(), 40 * 3 * 65541U);
    std::vector<host::SocketMessage> taken = queue.TakeAll();
    ASSERT_EQ(taken.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(taken[i].buffer->ToBytes(), sent[i]) << "frame " << i;
    }
    EXPECT_TRUE(queue.Empty());
    // The spare chunks, and the last chunk (one of the largest frames) written again from its
    // start.
    EXPECT_LE(queue.HeldBytes(), queue.Capacity() / 4 + 2 * host::SocketEventQueue::kChunkBytes);
}

// A drain from inside a drain takes only what arrived since; a clear from inside one drops only
// what was not taken yet. Dropped buffers are let go.
TEST(SocketEventQueue, NestedDrainsAndClearsTakeWhatArrivedSince) {
    host::SocketEventQueue queue;
    auto dropped = std::make_shared<host::ByteBuffer>();
    queue.Add(OneRead({{0, {1}}, {0, {2}}}));
    std::vector<int> order;
    queue.TakeEach([&](int, std::span<const uint8_t> bytes, std::shared_ptr<host::ByteBuffer>*) {
        order.push_back(bytes.empty() ? -1 : bytes[0]);
        if (bytes[0] == 1) {
            queue.Add(OneRead({{0, {3}}}));
            queue.TakeEach([&](int, std::span<const uint8_t> inner,
                               std::shared_ptr<host::ByteBuffer>*) { order.push_back(inner[0]); });
            queue.Add(7, dropped);
            queue.Add(OneRead({{0, {4}}}));
            queue.Clear();
        }
    });
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(dropped.use_count(), 1);
    EXPECT_TRUE(queue.Empty());
    queue.Add(8, dropped);
    queue.Clear();
    EXPECT_EQ(dropped.use_count(), 1);
}

// Full is a quarter of the bound short of it (the scripts' share), counting the queue's pages and
// what the scripts were handed; taking the events makes room again.
TEST(SocketEventQueue, FullAtThreeQuartersOfTheBoundCountingWhatTheScriptsHold) {
    host::SocketEventQueue queue;
    queue.SetCapacity(1);
    EXPECT_EQ(queue.Capacity(), host::SocketEventQueue::kMinCapacity);
    queue.SetCapacity(size_t{1} << 20);
    host::SocketEvents read;
    read.Add(0, Bytes(8000, 1));
    size_t adds = 0;
    while (queue.Add(read) && adds < 1000) {
        ++adds;
    }
    EXPECT_FALSE(queue.HasRoom());
    EXPECT_GE(queue.HeldBytes(), (size_t{3} << 20) / 4);
    EXPECT_LT(queue.HeldBytes(), (size_t{3} << 20) / 4 + host::SocketEventQueue::kChunkBytes);
    (void)queue.TakeAll();
    EXPECT_TRUE(queue.HasRoom());
    queue.Handed().Add(size_t{3} << 20);
    EXPECT_FALSE(queue.HasRoom());
    EXPECT_TRUE(queue.ScriptsHoldTheirShare());
    queue.Handed().Collected();
    EXPECT_TRUE(queue.HasRoom());
    EXPECT_FALSE(queue.ScriptsHoldTheirShare());
}

// What was handed before a sentinel counts until the sentinel is collected; what came after it
// counts on until the next one is.
TEST(SocketEventQueue, HandedFramesCountUntilACycleAfterThemEnded) {
    host::SocketEventQueue queue;
    host::HandedBytes& handed = queue.Handed();
    handed.Add(100);
    handed.SentinelMade();
    handed.Add(50);
    EXPECT_TRUE(handed.HasSentinel());
    EXPECT_EQ(handed.Get(), 150U);
    handed.SentinelCollected();
    EXPECT_FALSE(handed.HasSentinel());
    EXPECT_EQ(handed.Get(), 50U);
    handed.SentinelMade();
    handed.Add(10);
    EXPECT_EQ(handed.Get(), 60U);
    handed.SentinelCollected();
    EXPECT_EQ(handed.Get(), 10U);
    handed.Collected();
    EXPECT_EQ(handed.Get(), 0U);
    EXPECT_EQ(queue.HeldBytes(), 0U);
}

} // namespace
