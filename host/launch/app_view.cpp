/*
 * Shows launch progress text on a label that the view builds for itself. Awake subscribes to the
 * update messages and creates an overlay canvas with a text child; OnMessage then turns each
 * message body into text. The text is stored in `message` first and copied to the label if that
 * still exists, so the field stays current without it.
 */
#include "host/launch/app_view.h"

#include <algorithm>
#include <array>

#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "host/core/noti_const.h"

namespace host {
namespace {

// Used both to subscribe and to filter in OnMessage, so a name added here takes effect in both
// places.
const std::array<std::string, 4> kObserved = {NotiConst::UPDATE_MESSAGE, NotiConst::UPDATE_EXTRACT,
                                              NotiConst::UPDATE_DOWNLOAD,
                                              NotiConst::UPDATE_PROGRESS};

constexpr int kLabelSortingOrder = 30000;

} // namespace

VANTROK_REGISTER_TYPE(AppView) {
    type.Field("message", &AppView::message);
}

void AppView::Awake() {
    std::vector<std::string> names(kObserved.begin(), kObserved.end());
    // Removing first keeps the names from being registered twice if this view already observes
    // them.
    RemoveMessage(this, names);
    RegisterMessage(this, names);

    // An overlay canvas of its own, so the label shows whatever the scene's UI looks like.
    auto canvasObject = engine::GameObject::CreateDetached("AppViewLabel");
    canvasObject->AddComponent<engine::RectTransform>();
    auto* canvas = canvasObject->AddComponent<engine::Canvas>();
    canvas->sortingOrder = kLabelSortingOrder;
    auto textObject = engine::GameObject::CreateDetached("Text");
    auto* rect = textObject->AddComponent<engine::RectTransform>();
    // Anchors and pivot all sit at the parent's top-left corner, so the position (10, -10) places
    // the label 10 units right and 10 down from it, and its size extends right and down.
    rect->SetAnchorMin({0, 1});
    rect->SetAnchorMax({0, 1});
    rect->SetPivot({0, 1});
    rect->SetAnchoredPosition({10, -10});
    rect->SetSizeDelta({960, 40});
    auto* text = textObject->AddComponent<engine::Text>();
    text->fontSize = 20;
    text->raycastTarget = false;
    // Text already in the field is visible before the first message arrives.
    text->text = message;
    m_label = text;
    // The canvas object is attached first because the text object needs it as its parent.
    engine::GameObject* attached =
        engine::GameObject::Attach(std::move(canvasObject), *gameObject());
    engine::GameObject::Attach(std::move(textObject), *attached);
}

void AppView::OnMessage(const IMessage& msg) {
    if (std::find(kObserved.begin(), kObserved.end(), msg.Name()) == kObserved.end()) {
        return;
    }
    const MessageBody& body = msg.Body();
    // any_cast matches the exact stored type, so a string and a character pointer need separate
    // branches. Any other body, or none, clears the text.
    if (const auto* text = std::any_cast<std::string>(&body)) {
        message = *text;
    } else if (const auto* chars = std::any_cast<const char*>(&body)) {
        // Building a string from a null pointer is undefined, so null becomes empty text.
        message = *chars != nullptr ? *chars : "";
    } else {
        message.clear();
    }
    if (engine::Text* label = m_label.Get()) {
        label->text = message;
    }
}

} // namespace host
