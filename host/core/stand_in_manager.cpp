/*
 * Registers a manager type that adds no fields or behaviour.
 */
#include "host/core/stand_in_manager.h"

namespace host {

VANTROK_REGISTER_TYPE(StandInManager) {}

} // namespace host
