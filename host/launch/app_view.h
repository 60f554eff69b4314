#pragma once
// The launch's status view: observes the update messages, keeps the last text as `message` and
// draws it as a label near the top-left corner of the screen, over everything else.

#include <string>

#include "engine/core/handle.h"
#include "engine/ui/graphic.h"
#include "host/core/base.h"

namespace host {

class AppView : public View {
    VANTROK_OBJECT(AppView, View)
    std::string message;

    void Awake() override;
    void OnMessage(const IMessage& message) override;
    // The label's text component (a child "AppViewLabel" of this object).
    engine::Text* Label() const { return m_label.Get(); }

private:
    engine::Ref<engine::Text> m_label;
};

} // namespace host
