// velumbrant: the command-line editor that runs the Velumbrant filter plug-in.
#include "host/commands.h"

int main(int argc, char** argv) { return velum::host::run_command_line(argc, argv); }
