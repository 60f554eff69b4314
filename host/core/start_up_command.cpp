/*
 * Registers the command that passes socket events to the scripts, but only after the environment
 * check has succeeded.
 */
#include "host/core/start_up_command.h"

#include "host/core/controller.h"
#include "host/core/facade.h"
#include "host/core/noti_const.h"
#include "host/core/socket_command.h"
#include "host/core/util.h"

namespace host {

void StartUpCommand::Execute(const IMessage&) {
    if (!Util::CheckEnvironment()) {
        return;
    }
    AppFacade::Instance().RegisterCommand(NotiConst::DISPATCH_MESSAGE, CommandOf<SocketCommand>());
}

} // namespace host
