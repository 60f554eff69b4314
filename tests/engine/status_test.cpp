// Status and Result<T>: how a reason travels from a failing call to its caller.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/status.h"

namespace {

using engine::Result;
using engine::Status;

// Both returns convert to the Result: a Status becomes a failure, a pointer a value. Zero counts
// as a value; only numbers below it are refused.
Result<std::unique_ptr<int>> MakeNumber(int value) {
    if (value < 0) {
        return Status::Failure("Failed to make " + std::to_string(value) + ": it is negative.");
    }
    return std::make_unique<int>(value);
}

TEST(Status, EmptyReasonStillFails) {
    EXPECT_TRUE(Status::Success().ok());
    // An empty reason is replaced with "unknown error", so a failed Status has text to show even
    // when its maker gave none.
    Status failed = Status::Failure("");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "unknown error");
}

TEST(Result, HoldsAValueOrTheReasonOfAFailedStatus) {
    Result<std::unique_ptr<int>> made = MakeNumber(4);
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(made.error().empty());
    EXPECT_TRUE(made.status().ok());
    // The first star reaches the unique_ptr in the Result, the second the int.
    EXPECT_EQ(**made, 4);
    std::unique_ptr<int> taken = std::move(made).value(); // move-only values leave by move
    EXPECT_EQ(*taken, 4);

    Result<std::unique_ptr<int>> refused = MakeNumber(-1);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to make -1: it is negative.");
    EXPECT_EQ(refused.status().error(), refused.error());
    EXPECT_EQ(MakeNumber(-2).value_or(nullptr), nullptr);
}

TEST(Result, ValueOfAFailureThrowsItsReason) {
    Result<std::string> refused = Status::Failure("Failed to read 'a.txt': no such file.");
    try {
        (void)refused.value();
        // Reached only if value() does not throw; without it such a return would pass the test
        // unnoticed.
        FAIL() << "value() returned on a failure";
    } catch (const engine::BadResultAccess& error) {
        EXPECT_STREQ(error.what(), "Failed to read 'a.txt': no such file.");
    }
    Result<std::string> text = std::string("abc");
    EXPECT_EQ(text->size(), 3u);
    EXPECT_EQ(text.value_or("x"), "abc");
}

} // namespace
