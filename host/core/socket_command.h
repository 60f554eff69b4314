#pragma once
// Hands one socket event ("DispatchMessage", body SocketMessage) to the scripts' dispatch.

#include <functional>
#include <memory>

#include "host/core/byte_buffer.h"
#include "host/core/message.h"

namespace host {

class SocketCommand : public ControllerCommand {
public:
    using Dispatch = std::function<void(int key, const std::shared_ptr<ByteBuffer>& buffer)>;

    // Finds the scripts' dispatch function; an empty result means there is none yet.
    static void SetDispatchLookup(std::function<Dispatch()> lookup);
    // Forgets the cached dispatch, so the next event looks it up again.
    static void ResetDispatch();

    void Execute(const IMessage& message) override;

private:
    static Dispatch dispatch_;
    static std::function<Dispatch()> s_lookup;
};

} // namespace host
