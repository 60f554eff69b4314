/*
 * Subscribes the view to four update messages when it awakes, then turns the body of each one that
 * arrives into text, keeps that text and logs it.
 */
#include "host/core/app_view.h"

#include <algorithm>
#include <array>

#include "engine/log.h"
#include "host/core/noti_const.h"

namespace host {
namespace {

const std::array<std::string, 4> kObserved = {NotiConst::UPDATE_MESSAGE, NotiConst::UPDATE_EXTRACT,
                                              NotiConst::UPDATE_DOWNLOAD,
                                              NotiConst::UPDATE_PROGRESS};

} // namespace

VANTROK_REGISTER_TYPE(AppView) {
    type.Field("message", &AppView::message);
}

void AppView::Awake() {
    std::vector<std::string> names(kObserved.begin(), kObserved.end());
    // Names left from an earlier Awake are dropped first, so the list is rebuilt rather than added
    // to.
    RemoveMessage(this, names);
    RegisterMessage(this, names);
}

void AppView::OnMessage(const IMessage& msg) {
    if (std::find(kObserved.begin(), kObserved.end(), msg.Name()) == kObserved.end()) {
        return;
    }
    const MessageBody& body = msg.Body();
    // any_cast matches the exact type, so string literals need their own branch below; any other
    // body clears the text.
    if (const auto* text = std::any_cast<std::string>(&body)) {
        message = *text;
    } else if (const auto* chars = std::any_cast<const char*>(&body)) {
        message = *chars != nullptr ? *chars : "";
    } else {
        message.clear();
    }
    engine::Log::Info(message);
}

} // namespace host
