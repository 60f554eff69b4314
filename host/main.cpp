/*
 * Starts the application when the engine starts the Main component.
 */
#include "host/main.h"

#include "host/start_up_command.h"

namespace host {

VANTROK_REGISTER_TYPE(Main) {}

void Main::Start() {
    StartUpApplication();
}

} // namespace host
