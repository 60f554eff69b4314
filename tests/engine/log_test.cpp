/*
 * Checks the log sinks: one that keeps entries in memory, in order and with their levels, and one
 * that writes a line for each entry to a file. A ScopedLogSink puts the sink in place for a test,
 * and Log's static calls then reach it, from several threads too.
 */
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/log.h"

namespace {

TEST(Log, MemorySinkKeepsEntriesInOrderWithLevels) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    engine::Log::Info("first");
    engine::Log::Warning("second {}", 2);
    engine::Log::Error("检查包数据失败");
    auto entries = sink->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, engine::LogLevel::Info);
    EXPECT_EQ(entries[1].text, "second 2");
    EXPECT_EQ(entries[2].level, engine::LogLevel::Error);
    EXPECT_TRUE(sink->Contains("检查包数据失败"));
    // Contains compares whole entries, and this one reads "second 2"; ContainsSubstring finds the
    // part.
    EXPECT_FALSE(sink->Contains("second"));
    EXPECT_TRUE(sink->ContainsSubstring("second"));
}

TEST(Log, FileSinkWritesOneLinePerEntry) {
    auto path = std::filesystem::temp_directory_path() / "vantrok_log_test.txt";
    // A file left by an earlier run could add lines of its own.
    std::filesystem::remove(path);
    {
        // Sink and scope end with this block, so the file is let go before it is read.
        auto sink = std::make_shared<engine::FileLogSink>(path.string());
        engine::ScopedLogSink scoped(sink);
        engine::Log::Info("a");
        engine::Log::Error("two\nlines");
    }
    std::ifstream in(path);
    std::string first, second, rest;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "info\ta");
    // A line break in the text is written as a backslash and an n, keeping the entry on one line;
    // a tab follows the level.
    EXPECT_EQ(second, "error\ttwo\\nlines");
    EXPECT_FALSE(std::getline(in, rest));
    std::filesystem::remove(path);
}

TEST(Log, ThreadedWritersLoseNothing) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i) {
                engine::Log::Info("x");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads of 250 entries each, counted after all have been joined.
    EXPECT_EQ(sink->Count("x"), 1000u);
}

} // namespace
