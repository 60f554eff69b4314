#pragma once
// Host types bound for the script tests, and a state fixture that runs Lua and reports errors.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "script/lua_state.h"

namespace script_test {

struct Shape {
    virtual ~Shape() = default;
    std::string label = "shape";
    virtual double Area() const { return 0; }
    std::string Describe() const { return label + ":" + std::to_string(static_cast<int>(Area())); }
};

struct Square : Shape {
    double side = 1;
    double Area() const override { return side * side; }
};

enum class Mode { Idle = 0, Busy = 2 };

// Overloads and conversions. Each Pick overload says which one ran.
struct Probe : std::enable_shared_from_this<Probe> {
    static inline int destructorRuns = 0;
    int counter = 0;
    const std::string id = "probe";
    int64_t big = 0;
    script::Delegate<int, std::string> onClick;

    double Add(double a, double b) {
        counter += static_cast<int>(a + b);
        return a + b;
    }
    void Fire(int n) { onClick.Invoke(n, "fired"); }
};

// Counts destructions, to prove the error boundary unwinds C++ frames.
struct DestructorCounter {
    ~DestructorCounter() { ++Probe::destructorRuns; }
};

script::Bindings& TestBindings();

// A state with TestBindings; Run executes Lua and returns its results.
class ScriptTest : public ::testing::Test {
protected:
    ScriptTest() : state(TestBindings()) {}
    std::vector<script::LuaValue> Run(const std::string& code) {
        return state.DoString(code, "=test.lua");
    }
    // The message of the script error the code raises; empty when it raises none.
    std::string ErrorOf(const std::string& code) {
        try {
            Run(code);
        } catch (const script::LuaException& e) {
            return e.Message();
        }
        return "";
    }
    script::LuaState state;
};

} // namespace script_test
