// Callback lists as widgets raise them: in the order added, with changes made by a callback
// taking effect at the next raise, and removal by id or by key.

#include <string>

#include <gtest/gtest.h>

#include "engine/ui/event_handlers.h"

namespace {

TEST(CallbackLists, ChangesFromInsideACallbackApplyNextTime) {
    engine::CallbackList<int> list;
    std::string calls;
    const int keyA = 0, keyB = 0;
    uint64_t first = 0;
    first = list.AddListener([&](int v) {
        calls += "a" + std::to_string(v) + " ";
        list.RemoveListener(first); // itself
        list.AddListener([&](int w) { calls += "c" + std::to_string(w) + " "; }, &keyB);
    });
    list.AddListener([&](int v) { calls += "b" + std::to_string(v) + " "; }, &keyA);
    list.Invoke(1);
    EXPECT_EQ(calls, "a1 b1 ");
    calls.clear();
    list.Invoke(2);
    EXPECT_EQ(calls, "b2 c2 ");
    EXPECT_EQ(list.ListenerCount(), 2u);

    // By key: the last added with that key; an unknown key or id changes nothing.
    list.AddListener([&](int v) { calls += "d" + std::to_string(v) + " "; }, &keyA);
    list.RemoveListenerByKey(&keyA);
    list.RemoveListenerByKey(&calls);
    list.RemoveListener(12345);
    calls.clear();
    list.Invoke(3);
    EXPECT_EQ(calls, "b3 c3 ");

    // A copy keeps its entries when the original changes.
    const engine::CallbackList<int> copy = list;
    list.RemoveAllListeners();
    calls.clear();
    list.Invoke(4);
    copy.Invoke(5);
    EXPECT_EQ(calls, "b5 c5 ");
    EXPECT_EQ(list.ListenerCount(), 0u);

    // Emptied, and assigned over, from inside a raise: that raise still ends with its entries.
    engine::CallbackList<int> other;
    list.AddListener([&](int v) {
        calls += "e" + std::to_string(v) + " ";
        list.RemoveAllListeners();
        list = copy;
    });
    list.AddListener([&](int v) { calls += "f" + std::to_string(v) + " "; });
    other = list;
    calls.clear();
    list.Invoke(6);
    EXPECT_EQ(calls, "e6 f6 ");
    calls.clear();
    list.Invoke(7);
    other.Invoke(8);
    EXPECT_EQ(calls, "b7 c7 e8 f8 ");
}

} // namespace
