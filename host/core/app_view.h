#pragma once
// The launch's status view: observes the update messages and keeps the last text as `message`,
// shown near the top-left corner of the screen. Until the engine has a UI to draw it with, each
// new text is written to the log instead.

#include <string>

#include "host/core/base.h"

namespace host {

class AppView : public View {
    VANTROK_OBJECT(AppView, View)
    std::string message;

    void Awake() override;
    void OnMessage(const IMessage& message) override;
};

} // namespace host
