// Relaywick router commands.
#include "commands/handlers.h"

namespace corvina::commands {

CommandResult relaywick_info(CommandCall&) { return not_available("relaywick_info"); }
CommandResult relaywick_start(CommandCall&) { return not_available("relaywick_start"); }
CommandResult relaywick_stop(CommandCall&) { return not_available("relaywick_stop"); }
CommandResult relaywick_status(CommandCall&) { return not_available("relaywick_status"); }
CommandResult relaywick_config_set(CommandCall&) { return not_available("relaywick_config_set"); }

}  // namespace corvina::commands
