// The event data the UI's notifications carry (engine/ui/event_data.h), for the script listeners
// that receive them: objects named by id become the scene objects (nil when gone) and cameras the
// camera components. Listeners hand scripts a copy, since the UI's own data is transient.

#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "engine/ui/event_data.h"
#include "engine/ui/ui_system.h"
#include "script/bindings/engine_bindings.h"

namespace script {
namespace {

// Describes pointer events, move events and raycast hits to scripts, almost entirely as read-only
// values. Objects and cameras are stored as ids and looked up through UiSystem when a property is
// read, not when the event is delivered, so the same event data can yield an object at one moment
// and nil later. The getters for single objects and for hits come from two small lambda factories
// that take a pointer to member. Apart from calling Use, scripts can write only the used flag and
// useDragThreshold.
engine::GameObject* ObjectOf(engine::EventTargetId id) {
    return id != 0 ? engine::UiSystem::ObjectOf(id) : nullptr;
}
// Zero stands for no camera and gives null without asking UiSystem.
engine::Camera* CameraOf(engine::EventTargetId id) {
    return id != 0 ? engine::UiSystem::CameraOf(id) : nullptr;
}

} // namespace

void BindEngineUiEvents(Bindings& b) {
    using engine::EventData;
    using engine::MoveEventData;
    using engine::PointerEventData;
    using engine::UiHit;

    b.Enum<engine::PointerButton>("PointerButton", {{"Left", engine::PointerButton::Left},
                                                    {"Right", engine::PointerButton::Right},
                                                    {"Middle", engine::PointerButton::Middle}});
    // None is bound as well, so a script can test moveDir for it by name.
    b.Enum<engine::MoveDirection>("MoveDirection", {{"Left", engine::MoveDirection::Left},
                                                    {"Up", engine::MoveDirection::Up},
                                                    {"Right", engine::MoveDirection::Right},
                                                    {"Down", engine::MoveDirection::Down},
                                                    {"None", engine::MoveDirection::None}});

    // The raw target id isn't exposed. gameObject does its own lookup at each read, so a script
    // that keeps a hit should test it for nil and not rely on an isValid it read earlier.
    b.Class<UiHit>("UiHit")
        .Property("gameObject", [](UiHit& r) { return ObjectOf(r.target); })
        .Property("isValid", &UiHit::IsValid)
        .ReadOnlyField("screenPosition", &UiHit::screenPosition)
        .ReadOnlyField("worldPosition", &UiHit::worldPosition)
        .ReadOnlyField("distance", &UiHit::distance)
        .ReadOnlyField("sortingLayer", &UiHit::sortingLayer)
        .ReadOnlyField("sortingOrder", &UiHit::sortingOrder)
        .ReadOnlyField("depth", &UiHit::depth);

    // Use sets the flag on the object it is called on and does nothing else, so calling it twice
    // changes nothing more. As used is also a writable field, a script can clear it again.
    b.Class<EventData>("EventData")
        .Field("used", &EventData::used)
        .Method("Use", [](EventData& data) { data.used = true; })
        .Property("selectedObject", [](EventData& data) { return ObjectOf(data.selectedObject); });

    // Makes a getter for one hit member. The member pointer is captured by value because the
    // getter runs long after this function has returned. Each read copies the hit into a new
    // shared object, so a script may keep it after the event data is gone, and later changes to
    // the data don't show in it.
    auto raycast = [](UiHit PointerEventData::*field) {
        return [field](PointerEventData& data) { return std::make_shared<UiHit>(data.*field); };
    };
    // The same pattern for id members, but the getter hands out the scene object itself and shares
    // no ownership of it. The parameter type accepts only members of type EventTargetId.
    auto object = [](engine::EventTargetId PointerEventData::*field) {
        return [field](PointerEventData& data) { return ObjectOf(data.*field); };
    };
    // EventData supplies used, Use and selectedObject. The two camera properties differ from the
    // object ones: their ids come from calling a method on the data, so they can't go through the
    // object factory, which takes a data member.
    b.Class<PointerEventData>("PointerEventData")
        .Base<EventData>()
        .ReadOnlyField("pointerId", &PointerEventData::pointerId)
        .ReadOnlyField("position", &PointerEventData::position)
        .ReadOnlyField("delta", &PointerEventData::delta)
        .ReadOnlyField("pressPosition", &PointerEventData::pressPosition)
        .ReadOnlyField("scrollDelta", &PointerEventData::scrollDelta)
        .ReadOnlyField("button", &PointerEventData::button)
        .ReadOnlyField("clickCount", &PointerEventData::clickCount)
        .ReadOnlyField("clickTime", &PointerEventData::clickTime)
        .ReadOnlyField("eligibleForClick", &PointerEventData::eligibleForClick)
        .ReadOnlyField("dragging", &PointerEventData::dragging)
        .Field("useDragThreshold", &PointerEventData::useDragThreshold)
        .Property("pointerEnter", object(&PointerEventData::pointerEnter))
        .Property("pointerPress", object(&PointerEventData::pointerPress))
        .Property("rawPointerPress", object(&PointerEventData::rawPointerPress))
        .Property("lastPress", object(&PointerEventData::lastPress))
        .Property("pointerDrag", object(&PointerEventData::pointerDrag))
        .Property("hovered",
                  [](PointerEventData& data) {
                      // Built anew on each read and returned by value, so a script that edits the
                      // list doesn't alter the event's own hovered ids.
                      std::vector<engine::GameObject*> objects;
                      for (engine::EventTargetId id : data.hovered) {
                          // Ids that resolve to nothing are left out, so the list has no null
                          // entries. With hovered ids 7, 0 and 9, where 7 and 9 are alive, scripts
                          // get two objects; once 9 is gone they get one. The order is kept, but
                          // an index here need not match the index in data.hovered.
                          if (engine::GameObject* go = ObjectOf(id)) {
                              objects.push_back(go);
                          }
                      }
                      return objects;
                  })
        .Property("pointerCurrentRaycast", raycast(&PointerEventData::pointerCurrentRaycast))
        .Property("pointerPressRaycast", raycast(&PointerEventData::pointerPressRaycast))
        .Property("pressEventCamera",
                  [](PointerEventData& data) { return CameraOf(data.pressEventCamera()); })
        .Property("enterEventCamera",
                  [](PointerEventData& data) { return CameraOf(data.enterEventCamera()); })
        .Method("IsPointerMoving", &PointerEventData::IsPointerMoving);

    // Both values are read straight from the data; the binding derives neither from the other.
    b.Class<MoveEventData>("MoveEventData")
        .Base<EventData>()
        .ReadOnlyField("moveVector", &MoveEventData::moveVector)
        .ReadOnlyField("moveDir", &MoveEventData::moveDir);
}

} // namespace script
