#pragma once
// An empty named manager that holds a registration name in start-up's order until the layer
// that owns the real manager lands.

#include "host/core/base.h"

namespace host {

class StandInManager : public Manager {
    VANTROK_OBJECT(StandInManager, Manager)
};

} // namespace host
