#pragma once
// The "StartUp" command: registers the socket command and creates the named managers.

#include "host/core/message.h"

namespace host {

class StartUpCommand : public ControllerCommand {
public:
    void Execute(const IMessage& message) override;
};

} // namespace host
