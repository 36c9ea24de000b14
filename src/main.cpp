/*
 * Starts the program by passing the command-line arguments unchanged to run_app.
 */
#include "host/run_app.h"

int main(int argc, char** argv) { corvina::run_app(argc, argv); }
