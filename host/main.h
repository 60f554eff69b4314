#pragma once
// The entry component of the main scene: starting it starts the facade and the launch.

#include "engine/core/component.h"

namespace host {

class Main : public engine::Behaviour {
    VANTROK_OBJECT(Main, engine::Behaviour)
    void Start() override;
};

} // namespace host
