/*
 * Lets a test advance the engine frame by frame and check which behaviour hooks ran, and in what
 * order. Recorder appends its hooks to a log that the test owns, while SteppedEngine loads a scene
 * and calls Step once per requested frame.
 */
#pragma once
// A stepped engine with one loaded scene, and a behaviour that records its hooks.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"

namespace vantrok::test {

using HookLog = std::vector<std::string>;

class Recorder : public engine::Behaviour {
    VANTROK_OBJECT(Recorder, engine::Behaviour)
    std::string label = "r";
    // Not owned. Null turns recording off; recorders sharing one log show their hooks interleaved.
    HookLog* log = nullptr;
    std::function<void(Recorder&)> onUpdate;

    void Awake() override { Add("Awake"); }
    void OnEnable() override { Add("OnEnable"); }
    void Start() override { Add("Start"); }
    void FixedUpdate() override { Add("FixedUpdate"); }
    void Update() override {
        // Logged first, so whatever onUpdate appends follows this entry.
        Add("Update");
        if (onUpdate) {
            onUpdate(*this);
        }
    }
    void LateUpdate() override { Add("LateUpdate"); }
    void OnDisable() override { Add("OnDisable"); }
    void OnDestroy() override { Add("OnDestroy"); }

private:
    void Add(const char* hook) {
        if (log != nullptr) {
            // With the default label, Awake is logged as "r.Awake".
            log->push_back(label + "." + hook);
        }
    }
};

struct SteppedEngine {
    explicit SteppedEngine(double frameTime = 0.1) : engine(MakeDef(frameTime)) {
        // The callback adds nothing, so the scene starts empty.
        engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("Test");
    }
    static engine::EngineDef MakeDef(double frameTime) {
        engine::EngineDef def;
        def.fixedFrameTime = frameTime;
        return def;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Step();
        }
    }
    engine::Engine engine;
};

} // namespace vantrok::test
