/*
 * Passes socket events to the scripts' dispatch function, which is static because a command object
 * lives for one message only.
 */
#include "host/core/socket_command.h"

#include "host/core/socket_event_queue.h"

namespace host {

SocketCommand::Dispatch SocketCommand::dispatch_;
std::function<SocketCommand::Dispatch()> SocketCommand::s_lookup;

void SocketCommand::SetDispatchLookup(std::function<Dispatch()> lookup) {
    s_lookup = std::move(lookup);
    // The cached function came from the previous lookup.
    dispatch_ = nullptr;
}

void SocketCommand::ResetDispatch() {
    dispatch_ = nullptr;
}

void SocketCommand::Execute(const IMessage& message) {
    const auto* body = std::any_cast<SocketMessage>(&message.Body());
    if (body == nullptr) {
        return;
    }
    // An empty result is not kept: that event is dropped and the next one looks again.
    if (!dispatch_ && s_lookup) {
        dispatch_ = s_lookup();
    }
    if (dispatch_) {
        dispatch_(body->key, body->buffer);
    }
}

} // namespace host
