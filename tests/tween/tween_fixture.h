#pragma once
// A manager of its own stepped by hand, values for tweens to move, and a log of the callbacks
// they fire, for the tweening library's tests.

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/log.h"
#include "tween/sequence.h"
#include "tween/tween_manager.h"
#include "tween/tweeners.h"

namespace vantrok::test {

using Events = std::vector<std::string>;

struct TweenTest {
    TweenTest() { manager.SetRandomSeed(7); }

    // `count` normal updates of `dt` seconds each.
    void Frames(int count, double dt = 0.1) {
        for (int i = 0; i < count; ++i) {
            manager.Update(tween::UpdateType::Normal, dt, dt);
        }
    }

    tween::ValueTween<float>* Float(float end, float duration) {
        return manager.To([this] { return value; }, [this](const float& v) { value = v; }, end,
                          duration);
    }
    tween::ValueTween<glm::vec3>* Vector(glm::vec3 end, float duration) {
        return manager.To([this] { return vector; }, [this](const glm::vec3& v) { vector = v; },
                          end, duration);
    }

    // Every callback of the tween appends "<label>.<callback>" to events.
    void Record(tween::Tween& tween, const std::string& label) {
        auto add = [this, label](const char* what) {
            return [this, label, what] { events.push_back(label + "." + what); };
        };
        tween.OnStart(add("start"))
            .OnPlay(add("play"))
            .OnPause(add("pause"))
            .OnRewind(add("rewind"))
            .OnStepComplete(add("step"))
            .OnComplete(add("complete"))
            .OnKill(add("kill"));
    }
    size_t CountOf(const std::string& event) const {
        size_t count = 0;
        for (const std::string& e : events) {
            count += e == event ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    tween::TweenManager manager;
    float value = 0;
    glm::vec3 vector{0};
    Events events;
};

} // namespace vantrok::test
