/*
 * Registers the log viewer's two settings as named fields of its type.
 */
#include "host/services/log_viewer.h"

namespace host {

VANTROK_REGISTER_TYPE(LogViewer) {
    type.Field("showOnError", &LogViewer::showOnError);
    type.Field("numOfCircleToShow", &LogViewer::numOfCircleToShow);
}

} // namespace host
