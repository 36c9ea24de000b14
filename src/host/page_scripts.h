// The road of the host's scripts into the page: the answers to the page's
// calls and the events. They reach the page in the order they were handed
// over, from any thread. One handed over on the main thread with nothing
// waiting is evaluated at once (an answer given inside the message handler
// leaves without a main-loop turn); the others wait for one turn, which
// evaluates everything then waiting as one script. Scripts go only into a
// page of the application; with no such page they are dropped.
#pragma once

#include "host/gtk_host_native.h"

#include <string>

namespace corvina::host {

void send_to_page(GtkHost::Native& native, std::string script);

// True while scripts wait for their main-loop turn: what is sent to the page
// now by another way would overtake them.
bool page_scripts_waiting();

}  // namespace corvina::host
