#include "host/ui/drag_event.h"

namespace host {

bool DragEvent::isDraged = false;

} // namespace host
