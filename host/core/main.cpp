/*
 * Hands control to the facade's start-up when the component's Start runs.
 */
#include "host/core/main.h"

#include "host/core/facade.h"

namespace host {

VANTROK_REGISTER_TYPE(Main) {}

void Main::Start() {
    AppFacade::Instance().StartUp();
}

} // namespace host
