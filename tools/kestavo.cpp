// kestavo.cpp - the weighing program on the terminal.
#include "app/app.h"
#include "host/terminal.h"

int main() { host::run_on_terminal(app::main, "kestavo"); }
