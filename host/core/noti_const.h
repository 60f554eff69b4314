#pragma once
// Names of the facade's messages.

namespace host {

struct NotiConst {
    // Runs StartUpCommand, once per facade.
    static constexpr const char* START_UP = "StartUp";
    // One socket event for the scripts; the body is a SocketMessage.
    static constexpr const char* DISPATCH_MESSAGE = "DispatchMessage";
    // Launch status text; the body is a string.
    static constexpr const char* UPDATE_MESSAGE = "UpdateMessage";
    static constexpr const char* UPDATE_EXTRACT = "UpdateExtract";
    static constexpr const char* UPDATE_DOWNLOAD = "UpdateDownload";
    static constexpr const char* UPDATE_PROGRESS = "UpdateProgress";
};

} // namespace host
