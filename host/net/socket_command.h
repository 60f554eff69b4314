#pragma once
// Hands one socket event ("DispatchMessage", body SocketMessage or a pointer to one, see
// SocketMessageOf) to the scripts' function
// "net.NetWork".dispatch as (key, buffer).

#include "host/core/message.h"
#include "script/lua_ref.h"

namespace host {

class SocketCommand : public ControllerCommand {
public:
    // Script errors throw script::LuaException.
    void Execute(const IMessage& message) override;

private:
    // Looked up once and kept while valid: a closed state (a reload) makes it look again.
    static inline script::LuaFunction dispatch_;
    // Every event finds the same missing function: it is said once, until one is found.
    static inline bool warnedDropped_ = false;
    static void WarnDropped();
};

} // namespace host
