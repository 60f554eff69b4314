#pragma once
// The "StartUp" command: registers the socket command and creates the named managers.

#include "host/core/message.h"

namespace host {

class StartUpCommand : public ControllerCommand {
public:
    // Off for runs that drive the scripts directly (--run-lua): every manager but the game
    // manager, whose creation would start the launch.
    static inline bool createGameManager = true;

    void Execute(const IMessage& message) override;
};

// Starts the application's facade with this command: the main scene's entry and --run-lua.
void StartUpApplication();

} // namespace host
