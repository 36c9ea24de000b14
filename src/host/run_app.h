#pragma once

namespace corvina {

// The entry of the native core: builds the application, runs its window and
// ends the process with the exit code the application was asked for.
int run_app(int argc, char** argv);

}  // namespace corvina
