/*
 * Gives the handler name of a UI event and decides which of two raycast hits lies on top.
 */
#include "engine/ui/event_data.h"

namespace engine {

std::string_view HandlerName(UiEvent event) {
    // Indexed by the enum's value, so the names must keep the order of UiEvent's enumerators.
    static constexpr std::string_view kNames[kUiEventCount] = {
        "OnPointerEnter", "OnPointerExit",  "OnPointerDown",
        "OnPointerUp",    "OnPointerClick", "OnInitializePotentialDrag",
        "OnBeginDrag",    "OnDrag",         "OnEndDrag",
        "OnDrop",         "OnScroll",       "OnUpdateSelected",
        "OnSelect",       "OnDeselect",     "OnMove",
        "OnSubmit",       "OnCancel",
    };
    return kNames[int(event)];
}

bool RaycastComesFirst(const UiHit& a, const UiHit& b) {
    if (a.overlay != b.overlay)
        return a.overlay; // overlay canvases draw after every camera
    // Different cameras of equal depth, such as two at 0, fall through to the sorting layer.
    if (!a.overlay && a.camera != b.camera && a.cameraDepth != b.cameraDepth)
        return a.cameraDepth > b.cameraDepth;
    if (a.sortingLayer != b.sortingLayer)
        return a.sortingLayer > b.sortingLayer;
    if (a.sortingOrder != b.sortingOrder)
        return a.sortingOrder > b.sortingOrder;
    if (a.depth != b.depth)
        return a.depth > b.depth;
    // The nearer hit wins last; a full tie gives false both ways round.
    return a.distance < b.distance;
}

} // namespace engine
