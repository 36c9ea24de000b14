// Tarnwell server commands.
#include "commands/handlers.h"

namespace corvina::commands {

CommandResult tarnwell_server_info(CommandCall&) { return not_available("tarnwell_server_info"); }
CommandResult tarnwell_server_restart(CommandCall&) { return not_available("tarnwell_server_restart"); }

}  // namespace corvina::commands
